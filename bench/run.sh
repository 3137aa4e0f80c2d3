#!/usr/bin/env bash
# Measures the monitor and prints one line per figure:
#
#   NAME: VALUE UNIT (target ...)
#
#   bench/run.sh            every figure, in under a minute
#   bench/run.sh --short    the same figures from short runs (a few seconds),
#                           to check that the measuring still works
#
# The figures are also written to figures.txt in the build folder.
#
# NMEAMON_BENCH_BUILD chooses the build folder (build/bench, the bench
# preset's, unless set);
# NMEAMON_CORPUS_DIR the folder of receiver captures (tools/corpus_dir.sh's
# default unless set).
# Nothing here fails on a missed target: the figures are for comparing.
set -euo pipefail

short=0
if [[ ${1:-} == --short ]]; then short=1; fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NMEAMON_BENCH_BUILD:-$root/build/bench}
source "$root/tools/corpus_dir.sh"
corpus=$NMEAMON_CORPUS_DIR
if [[ ! -d $corpus ]]; then
    echo "bench/run.sh: no receiver captures at $corpus, which the figures replay (set NMEAMON_CORPUS_DIR)" >&2
    exit 1
fi
corpus_capture=$corpus/bundg_zeus_9.log
# CR LF, as the GP-only one: with LF alone, --as-sent would complete no
# sentence and leave the program idle.
multi_capture=$corpus/ublox-zed-f9p-nmea.log

if ((short)); then
    demo_mib=2 corpus_copies=4 latency_sentences=200 cost_seconds=1 startup_runs=3 day_seconds=3600 mix_mib=2 wake_seconds=3
    inner_options=(--benchmark_min_time=0.01)
else
    demo_mib=50 corpus_copies=40 latency_sentences=10000 cost_seconds=15 startup_runs=20 day_seconds=86400 mix_mib=64 wake_seconds=8
    inner_options=(--benchmark_min_time=0.05 --benchmark_repetitions=3 --benchmark_report_aggregates_only=true)
fi

mkdir -p "$build"
# The bench preset of CMakePresets.json, in the chosen build folder.
cmake -S "$root" --preset bench -B "$build" -DNMEAMON_CORPUS_DIR="$corpus" >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --target nmeamon bench_inner bench_probe make_capture >"$build/build.log" 2>&1 ||
    { tail -n 40 "$build/build.log"; exit 1; }

nmeamon=$build/nmeamon
probe=$build/bench_probe
work=$(mktemp -d "${TMPDIR:-/tmp}/nmeamon-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
exec > >(tee "$build/figures.txt")

# key=value from a probe's line.
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }
# "met" or "missed" for VALUE against "< LIMIT", "<= LIMIT" or ">= LIMIT".
verdict() { awk -v v="$1" -v op="$2" -v t="$3" \
    'BEGIN { ok = (op == "<") ? (v < t) : (op == "<=") ? (v <= t) : (v >= t); print ok ? "met" : "missed" }'; }
figure() {  # NAME VALUE UNIT OP LIMIT
    printf '%s: %s %s (target %s %s %s: %s)\n' "$1" "$2" "$3" "$4" "$5" "$3" "$(verdict "$2" "$4" "$5")"
}

# Whether the machine offers a kind of line, from its --help.
has_line_kind() { "$nmeamon" --help | grep -qE "^ +$1"; }

# ---- the captures ----------------------------------------------------------
"$build/make_capture" "$work/demo.log" "$demo_mib"
demo_bytes=$(stat -c %s "$work/demo.log")
demo_sentences=$(tr -cd '\r' <"$work/demo.log" | wc -c)
corpus_bytes=$(($(stat -c %s "$corpus_capture") * corpus_copies))
corpus_sentences=$(($(tr -cd '\r' <"$corpus_capture" | wc -c) * corpus_copies))
# Every capture of the corpus, one after another, again until MIX_MIB.
mix_bytes=$((mix_mib * 1048576))
while [[ ! -s $work/mix.log || $(stat -c %s "$work/mix.log") -lt $mix_bytes ]]; do
    cat "$corpus"/*.log >>"$work/mix.log"
done
truncate -s "$mix_bytes" "$work/mix.log"

# ---- cost at the line rate, in a terminal ---------------------------------
# Receiving at 4800 baud and idling are measured side by side in the
# background, while the other figures are taken: both programs sleep nearly
# all the time.
if has_line_kind demo; then
    receiving=(--com1=demo) receiving_name="the demo receiver"
else
    receiving=(--com1=file:"$work/demo.log") receiving_name="a demo capture"
fi
"$probe" cost --seconds "$cost_seconds" -- "$nmeamon" "${receiving[@]}" >"$work/cost-rx" &
cost_rx=$!
"$probe" cost --seconds "$cost_seconds" -- "$nmeamon" --com1=none >"$work/cost-idle" &
cost_idle=$!
# A capture replayed as a file, paced at the port's 4800 baud; and the same
# bytes written into a pseudo-terminal line at 4800 baud in 10 ms chunks, as
# a receiver behind a USB adapter delivers them.
"$probe" cost --seconds "$cost_seconds" -- "$nmeamon" --com1=file:"$work/demo.log" >"$work/cost-file" &
cost_file=$!
# The same at 80x26, where the status line has a row of its own.
"$probe" cost --seconds "$cost_seconds" --rows 26 -- "$nmeamon" --com1=file:"$work/demo.log" >"$work/cost-file-26" &
cost_file="$cost_file $!"
cost_pty=""
if has_line_kind '/dev/'; then
    "$probe" cost --seconds "$cost_seconds" --feed "$work/demo.log" --baud 4800 --chunk-ms 10 -- \
        "$nmeamon" --com1="{line}" >"$work/cost-pty" &
    cost_pty=$!
    # The floor: dd reading the same line fed the same way, in blocks as
    # they come (the probe puts the line in raw mode).
    "$probe" cost --seconds "$cost_seconds" --banner READY --feed "$work/demo.log" --baud 4800 --chunk-ms 10 -- \
        sh -c 'echo READY; exec dd if="$1" of=/dev/null bs=4096 status=none' sh "{line}" >"$work/cost-dd" &
    cost_pty="$cost_pty $!"
    # A peer that shows the same receiver: gpsd reading the line, cgps
    # drawing what it says in the terminal, their CPU summed.
    if command -v gpsd >/dev/null && command -v cgps >/dev/null; then
        gpsd_port=$((30000 + $$ % 20000))
        "$probe" cost --seconds "$cost_seconds" --banner READY --feed "$work/demo.log" --baud 4800 --chunk-ms 10 -- \
            sh -c 'echo READY; gpsd -N -n -b -S "$2" "$1" & sleep 0.3; exec cgps localhost:"$2"' sh "{line}" \
            "$gpsd_port" >"$work/cost-gpsd" &
        cost_pty="$cost_pty $!"
    fi
fi

# ---- throughput, headless ------------------------------------------------------
# Every byte goes through the UART, its interrupt and the receive handler.
# The screen is chosen by a key at the start of the script, and the script
# then sends the capture. One run at a time: runs side by side slow each
# other down on a virtual machine whose cores share their physical ones (by
# a quarter to a third here), and a user runs one monitor. Each is made three
# times and the fastest counts, since a shared machine's speed wanders.
screen_keys=(log: speed:F2 satellites:F3 waypoints:F6)

# The fastest of three headless runs with ARGS, as the probe reports it.
best_run() {  # OUT-FILE ARGS...
    local out_file=$1 best="" out
    shift
    for _ in 1 2 3; do
        out=$("$probe" run -- "$nmeamon" --headless --fast "$@" --screen-out=/dev/null)
        if [[ -z $best ]] || awk -v a="$(field wall_s "$out")" -v b="$(field wall_s "$best")" \
            'BEGIN { exit !(a < b) }'; then
            best=$out
        fi
    done
    echo "$best" >"$out_file"
}

# Runs the command in the background once none of the runs started so far
# is still going.
spawn() {
    while :; do
        local running=0
        for pid in "${runs[@]}"; do
            if kill -0 "$pid" 2>/dev/null; then running=$((running + 1)); fi
        done
        if ((running < 1)); then break; fi
        sleep 0.05
    done
    "$@" &
    runs+=($!)
}

# The runs for every screen, started in the background, as a user runs
# them: the capture wired to COM1 as a file, and a script of one key for the
# screen (the script stands in for the other ports, which the program does
# not drive).
start_throughput() {  # TAG CAPTURE
    local tag=$1 capture=$2
    for entry in "${screen_keys[@]}"; do
        local screen=${entry%%:*} key=${entry#*:} script=()
        if [[ -n $key ]]; then
            echo "key $key" >"$work/$tag-$screen.script"
            script=(--script="$work/$tag-$screen.script")
        fi
        spawn best_run "$work/$tag-$screen.out" --com1=file:"$capture" "${script[@]}"
    done
}

# The figures of one capture on every screen, against LOG-LIMIT on the log
# screen and OTHER-LIMIT on the others.
print_throughput() {  # TAG CAPTURE-NAME BYTES SENTENCES LOG-LIMIT OTHER-LIMIT
    local tag=$1 name=$2 bytes=$3 sentences=$4
    for entry in "${screen_keys[@]}"; do
        local screen=${entry%%:*} limit=$6 wall
        if [[ $screen == log ]]; then limit=$5; fi
        wall=$(field wall_s "$(cat "$work/$tag-$screen.out")")
        figure "throughput $name, $screen screen" \
            "$(awk -v b="$bytes" -v s="$wall" 'BEGIN { printf "%.1f", b / s / 1048576 }')" MiB/s ">=" "$limit"
        printf '%s: %s sentences/s (no target)\n' "throughput $name, $screen screen" \
            "$(awk -v n="$sentences" -v s="$wall" 'BEGIN { printf "%.0f", n / s }')"
    done
}

# The same replay of a capture file with --report, its summary discarded.
best_report_run() {  # OUT-FILE
    local out_file=$1 best="" out
    for _ in 1 2 3; do
        out=$("$probe" run -- sh -c 'exec "$@" >/dev/null' sh "$nmeamon" --headless --fast \
            --com1=file:"$work/demo.log" --report --screen-out=/dev/null)
        if [[ -z $best ]] || awk -v a="$(field wall_s "$out")" -v b="$(field wall_s "$best")" \
            'BEGIN { exit !(a < b) }'; then
            best=$out
        fi
    done
    echo "$best" >"$out_file"
}

runs=()
for ((i = 0; i < corpus_copies; i++)); do cat "$corpus_capture"; done >"$work/gp-only.log"
for ((i = 0; i < corpus_copies; i++)); do cat "$multi_capture"; done >"$work/multi.log"
start_throughput demo "$work/demo.log"
start_throughput corpus "$work/gp-only.log"
start_throughput mix "$work/mix.log"
# Bytes that never complete a sentence, of the demo capture's length: the
# emulated path (UART, interrupt, handler, ring, framing) with no decoding
# and no screen work, the floor under every screen's figure.
head -c "$demo_bytes" /dev/zero | tr '\0' 'A' >"$work/no-sentences.log"
echo "rxfile $work/no-sentences.log" >"$work/no-sentences.script"
spawn best_run "$work/no-sentences.out" --script="$work/no-sentences.script"
# The same bytes from a script (which a script keeps in memory): the
# emulated path without the file line and its adapter.
echo "rxfile $work/demo.log" >"$work/script.script"
spawn best_run "$work/script.out" --script="$work/script.script"
# The receiver line's dialect adapter: a GP-only capture and a four-system
# one replayed as files, adapted and --as-sent.
for capture in gp-only multi; do
    spawn best_run "$work/$capture-adapted.out" --com1=file:"$work/$capture.log"
    spawn best_run "$work/$capture-as-sent.out" --com1=file:"$work/$capture.log" --as-sent
done
# gpsd's decoder on the same capture, beside the runs above, when installed.
gpsdecode_run() {  # OUT-FILE CAPTURE
    local best="" out
    for _ in 1 2 3; do
        out=$("$probe" run -- sh -c 'exec gpsdecode -n <"$1" >/dev/null' sh "$2")
        if [[ -z $best ]] || awk -v a="$(field wall_s "$out")" -v b="$(field wall_s "$best")" \
            'BEGIN { exit !(a < b) }'; then
            best=$out
        fi
    done
    echo "$best" >"$1"
}
if command -v gpsdecode >/dev/null; then
    spawn gpsdecode_run "$work/gpsdecode.out" "$work/demo.log"
    spawn gpsdecode_run "$work/gpsdecode-mix.out" "$work/mix.log"
fi
spawn best_report_run "$work/report.out"
wait "${runs[@]}"

print_throughput demo "demo capture ${demo_mib} MiB" "$demo_bytes" "$demo_sentences" 150 130
print_throughput corpus "bundg_zeus_9.log x${corpus_copies}" "$corpus_bytes" "$corpus_sentences" 80 75
printf 'throughput, %s MiB that complete no sentence (the emulated path alone): %s MiB/s (no target)\n' "$demo_mib" \
    "$(awk -v b="$demo_bytes" -v s="$(field wall_s "$(cat "$work/no-sentences.out")")" \
        'BEGIN { printf "%.1f", b / s / 1048576 }')"
printf 'throughput demo capture %s MiB, log screen, from a script: %s MiB/s (no target)\n' "$demo_mib" \
    "$(awk -v b="$demo_bytes" -v s="$(field wall_s "$(cat "$work/script.out")")" 'BEGIN { printf "%.1f", b / s / 1048576 }')"
# The run of the log screen on a file: line also gives the headless peak
# memory and the time without --report.
out=$(cat "$work/demo-log.out")
# The adapted run's speed as a share of the --as-sent run's: a file: line
# within 10% of --as-sent, and the GP-only capture within 5%.
for entry in "gp-only:$(basename "$corpus_capture"):95" "multi:$(basename "$multi_capture"):90"; do
    IFS=: read -r capture name limit <<<"$entry"
    bytes=$(stat -c %s "$work/$capture.log")
    adapted=$(field wall_s "$(cat "$work/$capture-adapted.out")")
    as_sent=$(field wall_s "$(cat "$work/$capture-as-sent.out")")
    for run in adapted:"$adapted" as-sent:"$as_sent"; do
        printf 'throughput %s x%s, log screen, --com1=file:, %s: %s MiB/s (no target)\n' "$name" "$corpus_copies" \
            "${run%%:*}" "$(awk -v b="$bytes" -v s="${run#*:}" 'BEGIN { printf "%.1f", b / s / 1048576 }')"
    done
    figure "dialect adapter on $name, throughput against --as-sent" \
        "$(awk -v a="$adapted" -v s="$as_sent" 'BEGIN { printf "%.1f", s / a * 100 }')" "%" ">=" "$limit"
done
if [[ -s $work/gpsdecode.out ]]; then
    gpsdecode_wall=$(field wall_s "$(cat "$work/gpsdecode.out")")
    printf 'throughput demo capture %s MiB, gpsdecode -n: %s MiB/s (no target)\n' "$demo_mib" \
        "$(awk -v b="$demo_bytes" -v s="$gpsdecode_wall" 'BEGIN { printf "%.1f", b / s / 1048576 }')"
    figure "throughput demo capture ${demo_mib} MiB, log screen, times gpsdecode -n" \
        "$(awk -v g="$gpsdecode_wall" -v s="$(field wall_s "$(cat "$work/demo-log.out")")" \
            'BEGIN { printf "%.1f", g / s }')" "x" ">=" 12
    # The corpus mixed: every receiver's capture, the peer on the same bytes.
    mix_gpsdecode_wall=$(field wall_s "$(cat "$work/gpsdecode-mix.out")")
    for entry in log:18 speed:15 satellites:15; do
        IFS=: read -r screen limit <<<"$entry"
        mix_wall=$(field wall_s "$(cat "$work/mix-$screen.out")")
        printf 'throughput corpus mixed to %s MiB, %s screen: %s MiB/s; gpsdecode -n: %s MiB/s (no target)\n' \
            "$mix_mib" "$screen" "$(awk -v b="$mix_bytes" -v s="$mix_wall" 'BEGIN { printf "%.1f", b / s / 1048576 }')" \
            "$(awk -v b="$mix_bytes" -v s="$mix_gpsdecode_wall" 'BEGIN { printf "%.1f", b / s / 1048576 }')"
        figure "throughput corpus mixed to ${mix_mib} MiB, $screen screen, times gpsdecode -n" \
            "$(awk -v g="$mix_gpsdecode_wall" -v s="$mix_wall" 'BEGIN { printf "%.1f", g / s }')" "x" ">=" "$limit"
    done
else
    echo "throughput, gpsdecode -n: not measured (gpsdecode is not installed: apt-get install gpsd-clients)"
fi
report_out=$(cat "$work/report.out")
printf 'report, demo capture %s MiB, --com1=file: --fast: %s s with --report, %s s without (no target)\n' \
    "$demo_mib" "$(field wall_s "$report_out")" "$(field wall_s "$out")"
printf 'report, peak memory with --report: %s MiB (no target)\n' \
    "$(awk -v k="$(field maxrss_kib "$report_out")" 'BEGIN { printf "%.2f", k / 1024 }')"
figure "peak memory, headless" "$(awk -v k="$(field maxrss_kib "$out")" 'BEGIN { printf "%.2f", k / 1024 }')" \
    MiB "<" 6

# ---- the page and data files of a day ----------------------------------------
# A day of the demo receiver at 1 Hz (an hour with --short), replayed with
# --html, --json and --csv beside the same replay with --gpx, which observes
# the same epochs, and the plain replay, which observes nothing.
"$build/make_capture" "$work/day.log" "${day_seconds}s"
day_run() {  # OUT-FILE ARGS...
    local out_file=$1 best="" out
    shift
    for _ in 1 2 3; do
        out=$("$probe" run -- "$nmeamon" --headless --fast --com1=file:"$work/day.log" --screen-out=/dev/null "$@")
        if [[ -z $best ]] || awk -v a="$(field wall_s "$out")" -v b="$(field wall_s "$best")" \
            'BEGIN { exit !(a < b) }'; then
            best=$out
        fi
    done
    echo "$best" >"$out_file"
}
day_run "$work/day-plain.out"
day_run "$work/day-gpx.out" --gpx="$work/day.gpx"
day_run "$work/day-html.out" --html="$work/day.html"
day_run "$work/day-all.out" --html="$work/day.html" --json="$work/day.json" --csv="$work/day.csv"
plain_s=$(field wall_s "$(cat "$work/day-plain.out")")
gpx_s=$(field wall_s "$(cat "$work/day-gpx.out")")
html_s=$(field wall_s "$(cat "$work/day-html.out")")
all_s=$(field wall_s "$(cat "$work/day-all.out")")
day_name="$day_seconds epochs at 1 Hz (a day is 86400)"
figure "page of $day_name, size" "$(awk -v b="$(stat -c %s "$work/day.html")" 'BEGIN { printf "%.2f", b / 1048576 }')" \
    MiB "<=" 3
figure "page of $day_name, replay with --html against the same with --gpx" \
    "$(awk -v a="$html_s" -v b="$gpx_s" 'BEGIN { printf "%.2f", a / b }')" "x" "<=" 1.5
printf 'page of %s, replay with --html against the plain replay: %s x (no target)\n' "$day_name" \
    "$(awk -v a="$html_s" -v b="$plain_s" 'BEGIN { printf "%.2f", a / b }')"
printf 'page of %s: %s s plain, %s s with --gpx, %s s with --html, %s s with --html --json --csv (no target)\n' \
    "$day_name" "$plain_s" "$gpx_s" "$html_s" "$all_s"
printf 'data files of %s: JSON %s MiB, CSV %s MiB (no target)\n' "$day_name" \
    "$(awk -v b="$(stat -c %s "$work/day.json")" 'BEGIN { printf "%.1f", b / 1048576 }')" \
    "$(awk -v b="$(stat -c %s "$work/day.csv")" 'BEGIN { printf "%.1f", b / 1048576 }')"
figure "peak memory, $day_name with --html --json --csv" \
    "$(awk -v k="$(field maxrss_kib "$(cat "$work/day-all.out")")" 'BEGIN { printf "%.1f", k / 1024 }')" MiB "<" 40

# ---- in a terminal ---------------------------------------------------------
# The receiver line is a second pseudo-terminal, wired to COM1 as a serial
# device.
if has_line_kind '/dev/'; then
    # cat reading a second line into a second terminal is the floor, a
    # sentence of each in turn.
    out=$("$probe" latency --sentences "$latency_sentences" --floor -- "$nmeamon" --com1="{line}")
    figure "latency, carriage return to terminal output, median" "$(field latency_median_us "$out")" us "<" 200
    figure "latency, carriage return to terminal output, 99th percentile" "$(field latency_p99_us "$out")" \
        us "<" 1000
    printf 'latency of cat on the same sentences: median %s us, 99th percentile %s us (no target)\n' \
        "$(field floor_median_us "$out")" "$(field floor_p99_us "$out")"
    figure "latency above cat's, median" "$(field above_median_us "$out")" us "<=" 40
    figure "latency above cat's, 99th percentile" "$(field above_p99_us "$out")" us "<=" 100
    printf 'latency, sentences measured: %s of %s (no target)\n' "$(field sentences "$out")" "$latency_sentences"
else
    echo "latency, carriage return to terminal output: not measured (the machine has no serial-device line)"
fi

wait "$cost_rx" "$cost_idle" $cost_file $cost_pty
out=$(cat "$work/cost-file")
figure "cpu receiving a demo capture as --com1=file: at 4800 baud" "$(field cpu_percent "$out")" "% of a core" "<" 0.1
figure "cpu replaying a demo capture as --com1=file: at its pace, 80x25" "$(field cpu_percent "$out")" "% of a core" \
    "<=" 0.05
figure "cpu replaying a demo capture as --com1=file: at its pace, 80x26" \
    "$(field cpu_percent "$(cat "$work/cost-file-26")")" "% of a core" "<=" 0.05
# On the log screen every sentence of the demo capture is a screen update.
figure "wakes receiving a demo capture as --com1=file: at 4800 baud, per screen update" \
    "$(awk -v w="$(field wakes_per_s "$out")" -v n="$demo_sentences" -v b="$demo_bytes" \
        'BEGIN { printf "%.2f", w / (480 * n / b) }')" "wakes" "<=" 1.2
if [[ -n $cost_pty ]]; then
    out=$(cat "$work/cost-pty")
    dd_out=$(cat "$work/cost-dd")
    printf 'cpu receiving a pseudo-terminal line fed in 10 ms chunks at 4800 baud: %s %% of a core (no target)\n' \
        "$(field cpu_percent "$out")"
    printf 'cpu of dd reading the same line: %s %% of a core (no target)\n' "$(field cpu_percent "$dd_out")"
    figure "cpu receiving a pseudo-terminal line, times dd on the same feed" \
        "$(awk -v a="$(field cpu_percent "$out")" -v d="$(field cpu_percent "$dd_out")" \
            'BEGIN { printf "%.2f", (d > 0) ? a / d : 0 }')" "x" "<=" 1.3
    if [[ -s $work/cost-gpsd ]]; then
        gpsd_out=$(cat "$work/cost-gpsd")
        printf 'cpu of gpsd and cgps on the same feed: %s %% of a core (no target)\n' "$(field cpu_percent "$gpsd_out")"
        figure "cpu receiving a pseudo-terminal line, times gpsd and cgps on the same feed" \
            "$(awk -v a="$(field cpu_percent "$out")" -v g="$(field cpu_percent "$gpsd_out")" \
                'BEGIN { printf "%.2f", (g > 0) ? a / g : 0 }')" "x" "<=" 0.6
    else
        echo "cpu of gpsd and cgps: not measured (gpsd or cgps is not installed)"
    fi
    printf 'wakes receiving a pseudo-terminal line fed in 10 ms chunks at 4800 baud: %s a second (no target)\n' \
        "$(field wakes_per_s "$out")"
fi
out=$(cat "$work/cost-rx")
figure "cpu receiving $receiving_name at 4800 baud" "$(field cpu_percent "$out")" "% of a core" "<" 0.1
printf 'cpu receiving %s at 4800 baud: %s s per minute (no target)\n' "$receiving_name" \
    "$(field cpu_s_per_min "$out")"
figure "peak memory, terminal" "$(awk -v k="$(field maxrss_kib "$out")" 'BEGIN { printf "%.2f", k / 1024 }')" \
    MiB "<" 6
out=$(cat "$work/cost-idle")
figure "cpu idle, nothing attached" "$(field cpu_percent "$out")" "% of a core" "<" 0.05
printf 'wakes idle, nothing attached: %s a second (target 0 timer wakes)\n' "$(field wakes_per_s "$out")"
printf 'cpu idle, nothing attached: %s s per minute (no target)\n' "$(field cpu_s_per_min "$out")"

out=$("$probe" startup --runs "$startup_runs" -- "$nmeamon" --com1=none)
figure "start-up, exec to banner, median of $startup_runs" "$(field startup_median_ms "$out")" ms "<" 10

# ---- instructions per received byte -------------------------------------
# Two headless runs on the log screen under callgrind, one on twice the
# bytes of the other: the difference, per byte, leaves out the start-up.
if command -v valgrind >/dev/null; then
    if ((short)); then small_kib=128; else small_kib=2048; fi
    head -c $((small_kib * 1024)) "$work/demo.log" >"$work/ir-1.log"
    head -c $((2 * small_kib * 1024)) "$work/demo.log" >"$work/ir-2.log"
    for n in 1 2; do
        echo "rxfile $work/ir-$n.log" >"$work/ir-$n.script"
        valgrind --tool=callgrind --callgrind-out-file="$work/ir-$n.cg" "$nmeamon" --headless --fast \
            --script="$work/ir-$n.script" --screen-out=/dev/null \
            2>"$work/ir-$n.err" >/dev/null
        ir[n]=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/ir-$n.err")
        valgrind --tool=callgrind --callgrind-out-file="$work/ir-file-$n.cg" "$nmeamon" --headless --fast \
            --com1=file:"$work/ir-$n.log" --screen-out=/dev/null 2>"$work/ir-file-$n.err" >/dev/null
        ir_file[n]=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/ir-file-$n.err")
    done
    printf 'instructions per received byte, log screen, from a script: %s (no target)\n' \
        "$(awk -v a="${ir[1]}" -v b="${ir[2]}" -v n="$((small_kib * 1024))" 'BEGIN { printf "%.0f", (b - a) / n }')"
    printf 'instructions per received byte, log screen, --com1=file: %s (no target)\n' \
        "$(awk -v a="${ir_file[1]}" -v b="${ir_file[2]}" -v n="$((small_kib * 1024))" \
            'BEGIN { printf "%.0f", (b - a) / n }')"
    # The corpus mix the same way, replayed as a file.
    head -c $((small_kib * 1024)) "$work/mix.log" >"$work/ir-mix-1.log"
    head -c $((2 * small_kib * 1024)) "$work/mix.log" >"$work/ir-mix-2.log"
    for n in 1 2; do
        valgrind --tool=callgrind --callgrind-out-file="$work/ir-mix-$n.cg" "$nmeamon" --headless --fast \
            --com1=file:"$work/ir-mix-$n.log" --screen-out=/dev/null 2>"$work/ir-mix-$n.err" >/dev/null
        ir_mix[n]=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/ir-mix-$n.err")
    done
    figure "instructions per received byte, corpus mix, log screen, --com1=file" \
        "$(awk -v a="${ir_mix[1]}" -v b="${ir_mix[2]}" -v n="$((small_kib * 1024))" \
            'BEGIN { printf "%.1f", (b - a) / n }')" instructions "<=" 110
    # A paced file: replay in an 80x26 terminal, for two lengths of time at
    # once: the difference of the instructions over the difference of the
    # waits for the line (epoll_wait calls) is the cost of a wake.
    for n in 1 2; do
        "$probe" cost --seconds $((n * wake_seconds)) --rows 26 -- valgrind --tool=callgrind \
            --callgrind-out-file="$work/wake-$n.cg" "$nmeamon" --com1=file:"$work/demo.log" \
            >/dev/null 2>"$work/wake-$n.err" &
        wake_runs[n]=$!
    done
    wait "${wake_runs[@]}"
    # The waits are counted at every threshold: the default one leaves the
    # cheap epoll_wait out of the tree once the rest costs little.
    for n in 1 2; do
        wake_ir[n]=$(callgrind_annotate "$work/wake-$n.cg" 2>/dev/null | sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' | tr -d ,)
        wake_count[n]=$(callgrind_annotate --threshold=100 --tree=calling --inclusive=yes "$work/wake-$n.cg" 2>/dev/null |
            sed -n 's/.*>.*:epoll_wait (\([0-9,]*\)x).*/\1/p' | tr -d , | awk '{ s += $1 } END { print s + 0 }')
    done
    figure "instructions per wake, --com1=file: replayed at its pace, 80x26" \
        "$(awk -v a="${wake_ir[1]}" -v b="${wake_ir[2]}" -v x="${wake_count[1]}" -v y="${wake_count[2]}" \
            'BEGIN { printf "%.0f", (y > x) ? (b - a) / (y - x) : 0 }')" instructions "<=" 35000
else
    echo "instructions per received byte: not measured (valgrind is not installed)"
fi

# ---- the inner parts -----------------------------------------------------------
"$build/bench_inner" "${inner_options[@]}"
