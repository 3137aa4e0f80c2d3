#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each of them for a bounded time:
# first over its regression inputs, then from its seeds.
#
#   fuzz/run.sh [SECONDS]     seconds per target, 25 unless given
#
# NMEAMON_FUZZ_BUILD chooses the build folder (build/fuzz, the fuzz preset's,
# unless set); NMEAMON_CORPUS_DIR the folder of receiver captures
# (tools/corpus_dir.sh's default unless set).
# Seeds come from fuzz/seeds/ and, made afresh at every run inside the build
# folder, from the receiver captures of that folder when it is there. New
# inputs that a run finds are kept in the build folder's corpus; an input
# that makes a target fail is saved in the build folder's artifacts and the
# run fails.
set -euo pipefail

seconds=${1:-25}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NMEAMON_FUZZ_BUILD:-$root/build/fuzz}
source "$root/tools/corpus_dir.sh"
corpus=$NMEAMON_CORPUS_DIR
# The targets, as fuzz/targets.txt lists them.
mapfile -t targets < <(grep -v -e '^#' -e '^$' "$root/fuzz/targets.txt")
max_len=4096

# The fuzz preset of CMakePresets.json, in the chosen build folder.
cmake -S "$root" --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target fuzzers

# ---- seeds from the corpus ------------------------------------------------
generated=$build/fuzz-seeds
rm -rf "$generated"
for target in "${targets[@]}"; do mkdir -p "$generated/$target"; done
# Each capture cut into pieces for TARGET, each piece behind a first byte
# that counts through 32 choices in turn (what the target makes of it).
pieces_with_choice() {  # TARGET
    local n=0 piece_dir piece choice log
    for log in "$corpus"/*.log; do
        piece_dir=$(mktemp -d "$generated/pieces.XXXXXX")
        split -b 4000 -a 4 "$log" "$piece_dir/p"
        for piece in "$piece_dir"/p*; do
            choice=$(printf '\\x%02x' $((n % 32)))
            { printf "$choice"; cat "$piece"; } >"$generated/$1/$(basename "$log" .log)-$n"
            n=$((n + 1))
        done
        rm -rf "$piece_dir"
    done
}
if [[ ! -d $corpus ]]; then
    echo "== no receiver captures at $corpus (set NMEAMON_CORPUS_DIR): seeds from fuzz/seeds/ only"
else
    # The stream: the first byte picks the screen and the bytes between
    # drains.
    pieces_with_choice fuzz_stream
    # The parser: the decoders' formats over real GSV and RMC fields.
    n=0
    while IFS= read -r line; do
        printf '\x00iiiiiiiiiiiiiiiiiii\x00%s' "${line:7}" >"$generated/fuzz_parse/gsv-$n"
        printf '\x00iii\x00%s' "${line:7}" >"$generated/fuzz_parse/gsv-head-$n"
        n=$((n + 1))
    done < <(cat "$corpus"/*.log | tr -d '\r' | grep -a '^\$..GSV' | sort -u | head -n 150)
    n=0
    while IFS= read -r line; do
        printf '\x00TcPPffDfc\x00%s' "${line:7}" >"$generated/fuzz_parse/rmc-$n"
        n=$((n + 1))
    done < <(cat "$corpus"/*.log | tr -d '\r' | grep -a '^\$..RMC' | sort -u | head -n 150)
    # The dialect adapter: the first byte picks the piece size and the quiet
    # times.
    pieces_with_choice fuzz_dialect
    # The track and the report: the first byte picks the piece size (and
    # whether the report's reading comes to its end).
    pieces_with_choice fuzz_track
    pieces_with_choice fuzz_report
    # The script reader: short stretches of captures as rx events.
    for log in "$corpus"/*.log; do
        grep -av '^#' "$log" | tr -d '\r' | awk 'NR <= 8' | sed 's/\\/\\\\/g; s/^/rx /; s/$/\\r\\n/' \
            >"$generated/fuzz_script/$(basename "$log" .log)"
    done
fi

# ---- the runs -------------------------------------------------------------
# The dictionary of TARGET, or nothing when it has none.
dictionary() {  # TARGET
    local dict=$root/fuzz/dict/${1#fuzz_}.dict
    if [[ -f $dict ]]; then echo "$dict"; fi
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
summary=()
for target in "${targets[@]}"; do
    name=${target#fuzz_}
    binary=$build/$target
    work=$build/fuzz-corpus/$target
    artifacts=$build/artifacts/$target
    mkdir -p "$work" "$artifacts"
    seeds=()
    for dir in "$root/fuzz/regressions/$name" "$root/fuzz/seeds/$name" "$generated/$target"; do
        if [[ -d $dir ]] && [[ -n $(ls -A "$dir") ]]; then seeds+=("$dir"); fi
    done
    options=(-max_len=$max_len -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$artifacts/")
    dict=$(dictionary "$target")
    if [[ -n $dict ]]; then options+=(-dict="$dict"); fi

    echo "== $target: regressions"
    if [[ -d $root/fuzz/regressions/$name ]] && [[ -n $(ls -A "$root/fuzz/regressions/$name") ]]; then
        if ! "$binary" -runs=0 "${options[@]}" "$root/fuzz/regressions/$name" >"$build/$target.regressions.log" 2>&1; then
            tail -n 40 "$build/$target.regressions.log"
            failed+=("$target (regressions)")
            continue
        fi
        echo "   $(ls "$root/fuzz/regressions/$name" | wc -l) inputs replayed"
    else
        echo "   none"
    fi

    echo "== $target: ${seconds} s"
    log=$build/$target.log
    if "$binary" -max_total_time="$seconds" -print_final_stats=1 "${options[@]}" "$work" "${seeds[@]}" \
        >"$log" 2>&1; then
        execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        summary+=("$target: ${execs:-?} inputs run in ${seconds} s, no fault")
    else
        tail -n 60 "$log"
        failed+=("$target")
        summary+=("$target: FAULT, reproducer in $artifacts/")
    fi
done

echo "== summary"
printf '%s\n' "${summary[@]}"
if ((${#failed[@]} > 0)); then
    echo "failed: ${failed[*]}" >&2
    exit 1
fi
