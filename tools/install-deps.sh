#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, and only
# those that are missing, so that running it again costs nothing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libncurses-dev          # the sysop's terminal view
  libtelnet-dev           # telnet links handed over by a BBS
  libvterm-dev            # terminal emulator the tests check the screens with
  tmux telnet             # real terminals and a real telnet client for the end-to-end tests
  clang libclang-rt-14-dev  # libFuzzer and the sanitizers
  clang-16 libclang-rt-16-dev  # the fuzz build: clang 14 lacks std::source_location
  strace                  # counting system calls in the benchmarks
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
