#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/fuzz/: the
# library's objects with coverage, AddressSanitizer and
# UndefinedBehaviorSanitizer, each target with libFuzzer's main.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# libFuzzer's runtime comes with clang's runtime package.
if ! dpkg -s libclang-rt-14-dev >/dev/null 2>&1; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends clang-14 libclang-rt-14-dev
fi

jobs=${FUZZ_BUILD_JOBS:-3}
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DONDRIX_FUZZ=ON -DONDRIX_TESTS=OFF
cmake --build build-fuzz -j "$jobs" --target fuzzers
