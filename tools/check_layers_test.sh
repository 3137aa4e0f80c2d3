#!/usr/bin/env bash
# Runs tools/check_layers.sh over small made-up trees: every forbidden
# include must be reported with its file and line, no allowed one may be.
set -euo pipefail

check=$(cd "$(dirname "$0")" && pwd)/check_layers.sh
tmp=$(mktemp -d "${TMPDIR:-/tmp}/check_layers_test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# file  include-as-written  verdict
CASES='
monitor/core/monitor.cpp       <cstdio>                             ok
monitor/core/monitor.cpp       "monitor/serial/uart.h"              ok
monitor/core/monitor.cpp       "machine/pc.h"                       ok
monitor/core/monitor.cpp       "console/console.h"                  ok
monitor/core/monitor.cpp       "monitor_state.h"                    ok
monitor/core/monitor.cpp       "lines/lines.h"                      bad
monitor/core/monitor.cpp       <lines/lines.h>                      bad
monitor/core/monitor.cpp       "machine/uart.h"                     bad
monitor/core/monitor.cpp       "console/screen.h"                   bad
monitor/core/monitor.cpp       "nmea0183/nmea0183.h"                bad
monitor/builds/nmeamon.cpp     "nmea0183/nmea0183.h"                ok
monitor/builds/tests/slow.cpp  "monitor/builds/program_main.h"      ok
machine/uart.cpp               "console/screen.h"                   ok
machine/uart.cpp               "pic.h"                              ok
machine/uart.cpp               <sys/ioctl.h>                        ok
machine/uart.cpp               "host/host.h"                        bad
machine/uart.cpp               "terminal/terminal.h"                bad
machine/uart.cpp               <curses.h>                           bad
machine/uart.cpp               <ncursesw/curses.h>                  bad
machine/uart.cpp               "monitor/nmea/nmea_parse.h"          bad
machine/uart.cpp               "machine/nmea_tap.h"                 bad
lines/demo_line.cpp            "machine/line.h"                     ok
lines/demo_line.cpp            "demo/demo_receiver.h"               ok
lines/demo_line.cpp            "nmea0183/nmea0183.h"                ok
lines/demo_line.cpp            "host_line.h"                        ok
lines/demo_line.cpp            "host/host.h"                        bad
lines/demo_line.cpp            "machine/uart.h"                     bad
lines/demo_line.cpp            <ncurses.h>                          bad
console/screen.cpp             "cp437.h"                            ok
console/screen.cpp             "machine/keyboard.h"                 bad
console/screen.cpp             "terminal/terminal.h"                bad
console/screen.cpp             <curses.h>                           bad
terminal/tty.cpp               "machine/keyboard.h"                 ok
terminal/tty.cpp               "console/screen.h"                   ok
terminal/tty.cpp               <curses.h>                           ok
demo/demo_receiver.cpp         "nmea0183/nmea0183.h"                ok
demo/demo_receiver.cpp         "lines/lines.h"                      bad
nmea0183/nmea0183.h            "demo/demo_format.h"                 bad
host/main.cpp                  "lines/lines.h"                      ok
host/main.cpp                  <curses.h>                           bad
tests/lines_test.cpp           "host/host.h"                        ok
tests/lines_test.cpp           <curses.h>                           ok
terminal/tty.cpp               "lines/lines.h"                      bad
monitor/core/monitor.cpp       "monitor/builds/program_main.h"      bad
monitor/builds/nmeamon.cpp     "monitor/core/monitor_state.h"       ok
'

# Writes the cases with VERDICT (or all, for "all") into TREE, each include
# behind a line of its own so that the lines differ, and lists them as
# "file:line include verdict" in TREE.cases.
make_tree() {  # TREE all|ok
    local tree=$1 which=$2 file include verdict line
    while read -r file include verdict; do
        [[ -z $file ]] && continue
        [[ $which == ok && $verdict != ok ]] && continue
        mkdir -p "$tree/$(dirname "$file")"
        printf '// a line\n#include %s\n' "$include" >>"$tree/$file"
        line=$(wc -l <"$tree/$file")
        echo "$file:$line $include $verdict" >>"$tree.cases"
    done <<<"$CASES"
}

# ---- every forbidden include is reported, at its file and line ------------
make_tree "$tmp/mixed" all
set +e
out=$("$check" "$tmp/mixed" 2>&1)
rc=$?
set -e
[[ $rc == 1 ]] || fail "a tree with forbidden includes: exit $rc, not 1"
while read -r where include verdict; do
    reported=$(grep -F "$where: " <<<"$out" || true)
    if [[ $verdict == bad ]]; then
        [[ -n $reported ]] || fail "$where $include: not reported"
        [[ $reported == *"may not include $include"* ]] || [[ -z $reported ]] ||
            fail "$where: reported as '$reported', not as including $include"
    else
        [[ -z $reported ]] || fail "$where $include: reported though allowed: $reported"
    fi
done <"$tmp/mixed.cases"
bad=$(grep -c ' bad$' "$tmp/mixed.cases")
reported=$(grep -c ': .* may not include ' <<<"$out" || true)
[[ $reported == "$bad" ]] || fail "$reported violations reported, $bad expected:"$'\n'"$out"

# The folder of the row comes first, so that the message says whose rule it is.
grep -qxF 'lines/demo_line.cpp:10: lines/ may not include "host/host.h"' <<<"$out" ||
    fail "the message for lines/ including host/ is not in the usual form:"$'\n'"$out"

# ---- a tree within its layers passes with one line ------------------------
make_tree "$tmp/clean" ok
set +e
out=$("$check" "$tmp/clean" 2>&1)
rc=$?
set -e
[[ $rc == 0 ]] || fail "a tree within its layers: exit $rc:"$'\n'"$out"
[[ $(wc -l <<<"$out") == 1 ]] || fail "a tree within its layers: more than one line:"$'\n'"$out"

# ---- the machine's insides are out of a program's reach --------------------
# Through a chain of includes: pc.h, allowed, bringing bus.h and uart.h.
mkdir -p "$tmp/leak/monitor/core" "$tmp/leak/machine"
printf '#include "machine/bus.h"\n' >"$tmp/leak/machine/pc.h"
printf '#include "machine/uart.h"\n' >"$tmp/leak/machine/bus.h"
printf 'struct uart_state {};\n' >"$tmp/leak/machine/uart.h"
printf '// reads only ports\n#include "machine/pc.h"\nint f();\n' >"$tmp/leak/monitor/core/clean.cpp"
printf '#include "machine/pc.h"\n// uarts in a comment are no use\nint g() { return uarts[0].rbr; }\n' \
    >"$tmp/leak/monitor/core/peek.cpp"
set +e
out=$("$check" "$tmp/leak" 2>&1)
rc=$?
set -e
[[ $rc == 1 ]] || fail "a program that reaches the machine's insides: exit $rc, not 1"
grep -qF 'monitor/core/clean.cpp:1: monitor/ may not include "machine/bus.h" (reached through "machine/pc.h")' \
    <<<"$out" || fail "a header reached through pc.h is not reported:"$'\n'"$out"
grep -qF 'monitor/core/peek.cpp:3: monitor/ may not include the machine'"'"'s insides (it names uarts)' <<<"$out" ||
    fail "a program naming the UARTs' state is not reported:"$'\n'"$out"
grep -q 'peek.cpp:2:' <<<"$out" && fail "a name in a comment is reported:"$'\n'"$out"

# ---- a tree with none of the folders yet is clean -------------------------
mkdir -p "$tmp/empty/docs"
"$check" "$tmp/empty" >/dev/null || fail "a tree without any of the layers' folders fails"

if ((failures > 0)); then
    echo "check_layers_test: $failures failures" >&2
    exit 1
fi
echo "check_layers_test: all cases reported as they should be"
