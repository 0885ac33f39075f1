#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, and only
# those that are missing, so that running it again costs nothing.
#   tools/install-deps.sh        what `make test`, `make demo` and `make bench` need
#   tools/install-deps.sh fuzz   also the compiler of the fuzz build
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libncurses-dev          # the sysop's terminal view
  libtelnet-dev           # telnet links handed over by a BBS
  libvterm-dev            # terminal emulator the tests check the screens with
  tmux telnet             # real terminals and a real telnet client for the end-to-end tests
  strace                  # counting system calls in the benchmarks
  valgrind                # counting instructions of the output path (bench/instructions.sh)
)
if [ "${1:-}" = fuzz ]; then
  # libFuzzer with the sanitizers; clang 14 lacks std::source_location.
  packages+=(clang-16 libclang-rt-16-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
