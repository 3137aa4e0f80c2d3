#!/usr/bin/env bash
# Builds nmeamon and runs every test: the layering check of the includes, the
# source format, the gcc build with warnings as errors and clang-tidy over
# it, a clang build with AddressSanitizer and UndefinedBehaviorSanitizer,
# each fuzz target for a short bounded time over its regression inputs and
# seeds, and the benchmarks in their short mode (which checks that they
# still run; no timing is asserted).
#
# NMEAMON_CORPUS_DIR is the folder of receiver captures (../shared/corpus
# unless set); without it the tests that replay captures skip, saying so,
# and the benchmarks are left out.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh --test
jobs=$(nproc)
summaries=$(mktemp)
trap 'rm -f "$summaries"' EXIT
export NMEAMON_CORPUS_DIR=${NMEAMON_CORPUS_DIR:-$PWD/../shared/corpus}
if [[ -d $NMEAMON_CORPUS_DIR ]]; then
    NMEAMON_CORPUS_DIR=$(cd "$NMEAMON_CORPUS_DIR" && pwd)
else
    echo "== no receiver captures at $NMEAMON_CORPUS_DIR: the tests that replay them skip (set NMEAMON_CORPUS_DIR)"
fi

echo "== layers of the includes"
tools/check_layers_test.sh
tools/check_layers.sh

echo "== source format"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

# The builds and their test runs are the presets of CMakePresets.json.
echo "== gcc build, warnings as errors"
cmake --preset gcc -DNMEAMON_CORPUS_DIR="$NMEAMON_CORPUS_DIR" >/dev/null
cmake --build --preset gcc -j "$jobs"
ctest --preset gcc -j "$jobs" | tee -a "$summaries"

echo "== clang-tidy, the checks of .clang-tidy"
# Every source of the tree in the gcc build's compile_commands.json.
sources="^$(printf '%s' "$PWD" | sed 's/[][\.*^$+?(){}|]/\\&/g')/(?!build/).*\.cpp$"
run-clang-tidy -p build/gcc -j "$jobs" -quiet "$sources" >build/gcc/clang-tidy.log 2>&1 ||
    { sed 's/\x1b\[[0-9;]*m//g' build/gcc/clang-tidy.log | grep -E '(warning|error):' | sort -u; exit 1; }

echo "== clang build with address and undefined-behaviour sanitizers"
cmake --preset asan -DNMEAMON_CORPUS_DIR="$NMEAMON_CORPUS_DIR" >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs" | tee -a "$summaries"

echo "== fuzz targets, 20 s each, with sanitizers"
fuzz/run.sh 20

if [[ -d $NMEAMON_CORPUS_DIR ]]; then
    echo "== benchmarks, short mode"
    bench/run.sh --short
else
    echo "== benchmarks: skipped, their figures replay the receiver captures of $NMEAMON_CORPUS_DIR"
fi

# One closing line over both test runs.
awk '/tests passed, [0-9]+ tests failed out of/ { failed += $4; total += $NF }
     END { printf "tests: %d passed, %d failed\n", total - failed, failed }' "$summaries"
