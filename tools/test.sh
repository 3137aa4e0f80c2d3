#!/usr/bin/env bash
# Builds nmeamon and runs every test: the layering check of the includes, the
# gcc build with warnings as errors,
# a clang build with AddressSanitizer and UndefinedBehaviorSanitizer, each
# fuzz target for a short bounded time over its regression inputs and seeds,
# and the benchmarks in their short mode (which checks that they still run;
# no timing is asserted).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh --test
jobs=$(nproc)
summaries=$(mktemp)
trap 'rm -f "$summaries"' EXIT

echo "== layers of the includes"
tools/check_layers_test.sh
tools/check_layers.sh

# The builds and their test runs are the presets of CMakePresets.json.
echo "== gcc build, warnings as errors"
cmake --preset gcc >/dev/null
cmake --build --preset gcc -j "$jobs"
ctest --preset gcc -j "$jobs" | tee -a "$summaries"

echo "== clang build with address and undefined-behaviour sanitizers"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs" | tee -a "$summaries"

echo "== fuzz targets, 20 s each, with sanitizers"
fuzz/run.sh 20

echo "== benchmarks, short mode"
bench/run.sh --short

# One closing line over both test runs.
awk '/tests passed, [0-9]+ tests failed out of/ { failed += $4; total += $NF }
     END { printf "tests: %d passed, %d failed\n", total - failed, failed }' "$summaries"
