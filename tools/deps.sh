#!/usr/bin/env bash
# Installs the Debian packages that building and testing nmeamon need, when
# they are missing. As root it runs apt-get itself; otherwise it uses sudo
# when that works without a password, or prints the exact command to run.
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-dev libncurses-dev libgtest-dev libgmock-dev
          libbenchmark-dev tmux pkg-config)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "nmeamon: installing build dependencies: ${missing[*]}" >&2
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
