#!/usr/bin/env bash
# Runs the fuzz targets built by fuzz/build.sh, each for FUZZ_TIME seconds
# (default 300), at most FUZZ_JOBS (default 2) at a time.  Targets: the
# names given, or all four.  Each run works in build-fuzz/runs/<target>/:
# the corpus it grows (seeded from fuzz/corpus/<target>/), its log, and the
# inputs that broke something (crash-*, leak-*, oom-*, timeout-*).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
time=${FUZZ_TIME:-300}
jobs=${FUZZ_JOBS:-2}
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(options_file init_problem lsq_init_problem mip_init_problem)

run_one() {
  local target=$1 dir=$root/build-fuzz/runs/$1
  mkdir -p "$dir/corpus"
  cd "$dir"
  local dict=()
  [ -f "$root/fuzz/$target.dict" ] && dict=(-dict="$root/fuzz/$target.dict")
  "$root/build-fuzz/fuzz/${target}_fuzzer" -max_total_time="$time" -print_final_stats=1 -artifact_prefix="$dir/" \
    "${dict[@]}" corpus "$root/fuzz/corpus/$target" > log 2>&1 || true
  local execs cov
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' log | grep -o '[0-9]*$' || echo '?')
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' log | tail -1 || true)
  echo "$target: $execs inputs, $cov, findings: $(ls "$dir" | grep -cE '^(crash|leak|oom|timeout)-' || true)"
}

for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  run_one "$target" &
done
wait
