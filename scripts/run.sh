#!/usr/bin/env bash
# Builds the library and runs the example solve.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DONDRIX_TESTS=OFF > build.log 2>&1 || { cat build.log; exit 1; }
cmake --build build -j "$jobs" --target example_solve >> build.log 2>&1 || { cat build.log; exit 1; }
./build/examples/example_solve
