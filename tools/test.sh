#!/usr/bin/env bash
# Builds nmeamon and runs every test: the gcc build with warnings as errors,
# a clang build with AddressSanitizer and UndefinedBehaviorSanitizer, each
# fuzz target for a short bounded time over its regression inputs and seeds,
# and the benchmarks in their short mode (which checks that they still run;
# no timing is asserted).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
jobs=$(nproc)
summaries=$(mktemp)
trap 'rm -f "$summaries"' EXIT

echo "== gcc build, warnings as errors"
cmake -S . -B build/gcc -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNMEAMON_WERROR=ON \
      -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc >/dev/null
cmake --build build/gcc -j "$jobs"
ctest --test-dir build/gcc --output-on-failure -j "$jobs" | tee -a "$summaries"

echo "== clang build with address and undefined-behaviour sanitizers"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNMEAMON_WERROR=ON \
      -DNMEAMON_SANITIZE=address,undefined \
      -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/sanitize --output-on-failure -j "$jobs" | tee -a "$summaries"

echo "== fuzz targets, 20 s each, with sanitizers"
fuzz/run.sh 20

echo "== benchmarks, short mode"
bench/run.sh --short

# One closing line over both test runs.
awk '/tests passed, [0-9]+ tests failed out of/ { failed += $4; total += $NF }
     END { printf "tests: %d passed, %d failed\n", total - failed, failed }' "$summaries"
