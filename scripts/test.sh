#!/usr/bin/env bash
# Builds the library and the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the whole suite through CTest; then
# runs the veltralib module's Python tests and the install tests in a build
# without sanitizers (an instrumented module cannot load into the plain
# interpreter, nor an installed instrumented library into a plain consumer).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DONDRIX_SANITIZE=ON -DONDRIX_TESTS=ON
cmake --build build-test -j "$jobs"
ctest --test-dir build-test --output-on-failure -j "$jobs"

cmake -S . -B build-python -DCMAKE_BUILD_TYPE=Debug -DONDRIX_TESTS=ON
cmake --build build-python -j "$jobs" --target vltr veltralib veltra_conv_probe
ctest --test-dir build-python -L python --output-on-failure -j "$jobs"
# Verbose, so that a skipped pip test shows its reason.
ctest --test-dir build-python -L install -V
