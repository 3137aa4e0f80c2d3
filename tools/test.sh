#!/usr/bin/env bash
# Builds nmeamon and runs every test: the layering check of the includes, the
# source format, the gcc build with warnings as errors and clang-tidy over
# it, a clang build with AddressSanitizer and UndefinedBehaviorSanitizer,
# each fuzz target for a short bounded time over its regression inputs and
# seeds, and the benchmarks in their short mode (which checks that they
# still run; no timing is asserted).
#
# It prints one line a stage: what ran, whether it passed, how long it took
# and where its whole output is (build/test-logs/). Below a stage that
# failed come its failures whole: the failing tests with their output, the
# compiler's errors, the checks' complaints. Every stage runs whatever came
# before, except the tests of a build that failed. The last line counts the
# tests of both test runs,
#   tests: N passed, N failed
# and the run exits non-zero when any stage failed.
#
# NMEAMON_JOBS sets how many jobs the builds and test runs use (all the
# cores unless set). NMEAMON_CORPUS_DIR is the folder of receiver captures (tools/corpus_dir.sh
# says its default); without it the tests that replay them skip, saying so,
# and the benchmarks are left out.
set -uo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh --test || exit 1
jobs=${NMEAMON_JOBS:-$(nproc)}
source tools/corpus_dir.sh
logs=build/test-logs
mkdir -p "$logs"
rm -f "$logs"/*.log
failed_stages=0

# ---- what a failed stage shows -------------------------------------------
# The whole log: the checks print nothing but their complaints.
show_all() { cat "$1"; }

# The compiler's and the linker's errors: each step ninja reports as failed,
# without its command line; the configure step's messages when it failed
# before building.
show_build_errors() {
    if grep -q '^FAILED: ' "$1"; then
        awk '/^FAILED: / { print; show = 1; skip = 1; next }
             /^\[[0-9]+\/[0-9]+\] |^ninja: / { show = 0 }
             show && skip { skip = 0; next }
             show' "$1"
    else
        grep -v -E '^\[[0-9]+/[0-9]+\] ' "$1" | tail -n 60
    fi
}

# The tests that failed, each with its output as ctest printed it (the
# presets print a failed test's output), and ctest's list of them.
show_test_failures() {
    awk '/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { show = $0 !~ / Passed +[0-9.]+ sec$/ && $0 !~ /\*\*\*Skipped / }
         /^ *Start +[0-9]+: / { show = 0 }
         /^The following tests FAILED:/ { show = 1 }
         /^Errors while running CTest/ { show = 0 }
         show { gsub(/ \.\.\.+/, " "); print }' "$1"
}

# clang-tidy's findings, each once.
show_tidy_findings() { sed 's/\x1b\[[0-9;]*m//g' "$1" | grep -E '(warning|error):' | sort -u; }

# A script's own report: its output without the build's progress lines.
show_script_failure() {
    if grep -q '^FAILED: ' "$1"; then
        show_build_errors "$1"
    else
        grep -v -E '^\[[0-9]+/[0-9]+\] ' "$1" | tail -n 80
    fi
}

# The tests of a ctest log: "N passed, N failed, N skipped" (ctest counts
# a skipped test among the passed), or nothing for another log.
test_counts() {  # LOG...
    awk '/tests passed, [0-9]+ tests failed out of/ { failed += $4; total += $NF; runs++ }
         /\(Skipped\)$/ { skipped++ }
         END { if (runs) printf "%d passed, %d failed, %d skipped", total - failed - skipped, failed, skipped }' "$@"
}

# The same, shorter for a stage's line: what is 0 left out but the passed.
short_counts() {  # LOG
    test_counts "$1" | sed 's/, 0 failed//; s/, 0 skipped//'
}

# ---- the stages -------------------------------------------------------------
# Runs COMMAND with its output in build/test-logs/NAME.log and prints the
# stage's line; when it fails, SHOW prints its failures from the log.
stage() {  # NAME WHAT SHOW COMMAND...
    local name=$1 what=$2 show=$3 log=$logs/$1.log start=$SECONDS status=0
    shift 3
    "$@" >"$log" 2>&1 || status=$?
    local verdict=passed counts
    if ((status != 0)); then verdict=FAILED; fi
    counts=$(short_counts "$log")
    if [[ -n $counts ]]; then what+=": $counts"; fi
    printf '%-34s %-6s %3d s  %s\n' "$what" "$verdict" $((SECONDS - start)) "$log"
    if ((status != 0)); then
        "$show" "$log" | sed 's/^/    /'
        failed_stages=$((failed_stages + 1))
    fi
    return "$status"
}

# A line of its own, for what is left out and why.
note() { printf '%-34s %s\n' "$1" "$2"; }

# A preset's configuration and build.
build() {  # PRESET
    cmake --preset "$1" -DNMEAMON_CORPUS_DIR="$NMEAMON_CORPUS_DIR" && cmake --build --preset "$1" -j "$jobs"
}

# A preset's test run; its counts are added to the closing line.
run_tests() {  # PRESET
    ctest --preset "$1" -j "$jobs"
}

layers() { tools/check_layers_test.sh && tools/check_layers.sh; }
source_format() { git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror; }
# Every source of the tree in the gcc build's compile_commands.json.
tidy() {
    local sources
    sources="^$(printf '%s' "$PWD" | sed 's/[][\.*^$+?(){}|]/\\&/g')/(?!build/).*\.cpp$"
    run-clang-tidy -p build/gcc -j "$jobs" -quiet "$sources"
}

if [[ ! -d $NMEAMON_CORPUS_DIR ]]; then
    note "receiver captures" "none at $NMEAMON_CORPUS_DIR: their tests skip"
fi
stage layers "layers of the includes" show_all layers
stage format "source format" show_all source_format
# The builds and their test runs are the presets of CMakePresets.json.
if stage gcc-build "gcc build, warnings as errors" show_build_errors build gcc; then
    stage gcc-tests "gcc tests" show_test_failures run_tests gcc
    stage clang-tidy "clang-tidy (.clang-tidy)" show_tidy_findings tidy
fi
if stage asan-build "clang build, ASan and UBSan" show_build_errors build asan; then
    stage asan-tests "asan tests" show_test_failures run_tests asan
fi
stage fuzz "fuzz targets, 20 s each" show_script_failure fuzz/run.sh 20
if [[ -d $NMEAMON_CORPUS_DIR ]]; then
    stage bench "benchmarks, short mode" show_script_failure bench/run.sh --short
else
    note "benchmarks" "left out: their figures replay the receiver captures"
fi

# One closing line over both test runs.
runs=()
for log in "$logs"/gcc-tests.log "$logs"/asan-tests.log; do
    if [[ -f $log ]]; then runs+=("$log"); fi
done
counts=""
if ((${#runs[@]} > 0)); then counts=$(test_counts "${runs[@]}"); fi
read -r passed _ failed _ <<<"${counts:-0 passed, 0 failed}"
if ((failed_stages > 0)); then echo "failed: $failed_stages stage(s); each one's whole output is in $logs/"; fi
echo "tests: $passed passed, $failed failed"
if ((failed_stages > 0)); then exit 1; fi
