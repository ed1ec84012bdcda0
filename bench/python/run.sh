#!/usr/bin/env bash
# The veltralib benchmark against PuLP: a Release build of its own (the
# module, the stand-in library and the Clp baseline program), then one run
# of bench/python/lp_build.py.  Arguments are passed on (--n N, --terms K).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build-bench-python
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DONDRIX_BENCH=ON -DONDRIX_TESTS=OFF \
  -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build "$build" -j "$jobs" --target vltr veltralib clp_mps_solve vltr_callback_solve >/dev/null
PYTHONPATH="$PWD/$build/python" /usr/bin/python3 bench/python/lp_build.py --clp "$PWD/$build/bench/python/clp_mps_solve" "$@"
# The bulk modelling operations (Sum, Dot, array comparisons, node sums).
PYTHONPATH="$PWD/$build/python" /usr/bin/python3 bench/python/model_ops.py
# The library-function interface: loadproblem, lpoptimize, getlpsol.
PYTHONPATH="$PWD/$build/python" /usr/bin/python3 bench/python/loadproblem_bench.py --clp "$PWD/$build/bench/python/clp_mps_solve" "$@"
# Python callbacks against C++ ones, and the cost of one trampoline.
PYTHONPATH="$PWD/$build/python" /usr/bin/python3 bench/python/callbacks.py --cpp "$PWD/$build/bench/python/vltr_callback_solve"
# Nonlinear rows against linear ones, added in one addConstraint call.
PYTHONPATH="$PWD/$build/python" /usr/bin/python3 bench/python/nl_add.py
# Nonlinear models (quadratic and formula rows, a sum of squares, HS071)
# beside Ipopt, each solve in its own process.
PYTHONPATH="$PWD/$build/python" /usr/bin/python3 bench/python/nlp_bench.py
# Reading a 1e5-row MPS file (plain and gzip'd) beside `cbc FILE -quit`.
PYTHONPATH="$PWD/$build/python" /usr/bin/python3 bench/python/read_bench.py
# The MIP table: GLPK's example models (converted by glpsol) and generated
# instances of classic families, ours beside the stand-alone cbc, each in
# its own process; then the held-out set.  Both need cbc and glpsol from
# scripts/bench-peer-setup.sh.
if command -v cbc >/dev/null && command -v glpsol >/dev/null; then
  PYTHONPATH="$PWD/$build/python" /usr/bin/python3 bench/python/mip_files.py --dir "$PWD/$build/mip-models"
  PYTHONPATH="$PWD/$build/python" /usr/bin/python3 bench/python/mip_files.py --heldout --dir "$PWD/$build/mip-models"
else
  echo "mip_files.py skipped: cbc or glpsol missing (bash scripts/bench-peer-setup.sh)"
fi
# A knapsack of 1e5 binaries and a side row against PuLP with Cbc.
PYTHONPATH="$PWD/$build/python" /usr/bin/python3 bench/python/knapsack_pulp.py
# Single additions and changes at 1e3 and 1e5 columns.
PYTHONPATH="$PWD/$build/python" /usr/bin/python3 bench/python/per_call.py
# NumPy's number scalars with a variable against a Python float, and NumPy's
# own operations before and after the import.
PYTHONPATH="$PWD/$build/python" /usr/bin/python3 bench/python/numpy_scalars.py
