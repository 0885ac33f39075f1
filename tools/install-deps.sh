#!/usr/bin/env bash
# Installs the Debian packages that a part of the work needs, and only those
# that are missing, so that running it again costs nothing.
#
#   tools/install-deps.sh demo    the door, its tools and `make demo`
#   tools/install-deps.sh test    demo, and the test suite of `make test`
#   tools/install-deps.sh bench   demo, and the benchmarks of `make bench`
#   tools/install-deps.sh fuzz    everything, and the compiler of `make fuzz`
#   tools/install-deps.sh docs    demo, and Doxygen for the API reference of `make docs`
#   tools/install-deps.sh         demo, test and bench: all that `make build` builds
#
# Several groups may be named at once. It needs root or sudo; without either
# it names the missing packages, says how to install them and exits with 1.
# When another apt or dpkg holds the package lock it waits for it (up to
# LOCK_WAIT seconds, 600 by default) and says so.
set -euo pipefail

# The compiler, the build tools and the two libraries the door links.
demo=(
  cmake ninja-build g++ pkg-config
  libncurses-dev          # the sysop's terminal view
  libtelnet-dev           # telnet links handed over by a BBS
)
test=(
  libgtest-dev libgmock-dev
  libvterm-dev            # terminal emulator the tests check the screens with
  tmux telnet             # real terminals and a real telnet client for the end-to-end tests
)
bench=(
  libbenchmark-dev
  strace                  # counting system calls in the benchmarks
  valgrind                # counting instructions of the output path (bench/instructions.sh)
)
# libFuzzer with the sanitizers; clang 14 lacks std::source_location.
fuzz=(clang-16 libclang-rt-16-dev)
docs=(doxygen)            # the API reference from the public headers

LOCK_WAIT=${LOCK_WAIT:-600}

groups=("$@")
[ ${#groups[@]} -eq 0 ] && groups=(test bench)
packages=("${demo[@]}")
for g in "${groups[@]}"; do
  case "$g" in
    demo) ;;
    test) packages+=("${test[@]}") ;;
    bench) packages+=("${bench[@]}") ;;
    fuzz) packages+=("${test[@]}" "${bench[@]}" "${fuzz[@]}") ;;
    docs) packages+=("${docs[@]}") ;;
    -h|--help) sed -n '2,15s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "install-deps: unknown group $g (demo, test, bench, fuzz or docs)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  case " ${missing[*]} " in *" $p "*) continue ;; esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

command_line="apt-get update && apt-get install --no-install-recommends ${missing[*]}"
refuse() {
  echo "install-deps: missing Debian packages: ${missing[*]}" >&2
  echo "install-deps: $1; as root, install them with:" >&2
  echo "    $command_line" >&2
  echo "  (or with sudo before each apt-get), then run make again." >&2
  exit 1
}

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
  # Asks for the password on a terminal; without one it must not need it.
  if ! [ -t 0 ] && ! sudo -n true 2>/dev/null; then refuse "sudo needs a password and there is no terminal to ask it on"; fi
else
  refuse "this is not root and there is no sudo"
fi
command -v apt-get >/dev/null 2>&1 || refuse "there is no apt-get here (a Debian 12 or compatible system is needed)"

echo "install-deps: installing ${missing[*]}" >&2
echo "install-deps: if another apt or dpkg holds the package lock, this waits for it (up to ${LOCK_WAIT} s)" >&2

# apt-get update takes the lock of the package lists, for which apt has no
# waiting of its own: try again while another apt holds it.
deadline=$((SECONDS + LOCK_WAIT))
while :; do
  if out=$("${SUDO[@]}" apt-get update -qq 2>&1); then break; fi
  if grep -q 'Could not get lock' <<<"$out" && [ $SECONDS -lt $deadline ]; then
    echo "install-deps: waiting for another apt to finish with the package lists" >&2
    sleep 5
    continue
  fi
  echo "$out" >&2
  [ ${#SUDO[@]} -eq 0 ] || refuse "sudo apt-get update failed"
  echo "install-deps: apt-get update failed" >&2
  exit 1
done
# The install itself waits for dpkg's lock through apt's own option.
if ! "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout="$LOCK_WAIT" "${missing[@]}"; then
  [ ${#SUDO[@]} -eq 0 ] || refuse "sudo apt-get install failed"
  echo "install-deps: apt-get install failed" >&2
  exit 1
fi
