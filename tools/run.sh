#!/usr/bin/env bash
# Builds nmeamon and runs it in this terminal on the built-in demo receiver.
# Extra arguments go to nmeamon, e.g.  tools/run.sh --com1=/dev/ttyUSB0
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DNMEAMON_TESTS=OFF >/dev/null
cmake --build build/release --target nmeamon nmeamon2
if [ $# -eq 0 ]; then set -- --com1=demo; fi
# The screen needs a terminal on standard output. When that is a pipe or a
# file (tools/run.sh | tee run.log) the build's output went there, and the
# program draws on the controlling terminal; a headless run keeps it.
if [[ ! -t 1 && " $* " != *" --headless "* ]] && { : >/dev/tty; } 2>/dev/null; then
    exec build/release/nmeamon "$@" >/dev/tty
fi
exec build/release/nmeamon "$@"
