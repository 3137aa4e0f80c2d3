#!/usr/bin/env bash
# Installs the Debian packages that nmeamon needs, when they are missing:
#   tools/deps.sh          what building and running needs
#   tools/deps.sh --test   that, and what the tests, fuzzing and benchmarks
#                          need (clang, clang-format, clang-tidy, tmux,
#                          GoogleTest, Google Benchmark, gpsd and socat for
#                          the interoperation tests, gpsbabel and xmllint
#                          to read GPX tracks back, chromium to render the
#                          page of --html, git whose file list the format
#                          check reads)
# As root it runs apt-get itself; otherwise it uses sudo when that works
# without a password, or prints the exact command to run.
set -euo pipefail

packages=(cmake ninja-build g++ libncurses-dev pkg-config)
if [ "${1:-}" = "--test" ]; then
    packages+=(clang clang-format clang-tidy libclang-rt-dev libgtest-dev libgmock-dev libbenchmark-dev tmux gpsd gpsd-clients socat gpsbabel libxml2-utils chromium git)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "nmeamon: installing: ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    sudo apt-get update -qq
    sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
else
    echo "nmeamon: please install them first:  sudo apt-get install ${missing[*]}" >&2
    exit 1
fi
# gpsd as a package starts a system service; the tests run a gpsd of their
# own, so the system's one is left stopped.
if [[ " ${missing[*]} " == *" gpsd "* ]] && command -v systemctl >/dev/null; then
    systemctl disable --now gpsd.socket gpsd.service >/dev/null 2>&1 || true
fi
