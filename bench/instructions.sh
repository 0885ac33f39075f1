#!/usr/bin/env bash
# Instructions per byte of the output path, counted by callgrind: repeatable
# even on a machine that others load, so it is the figure to judge a change
# of the output path by (wall-clock figures move with the machine's load).
#   bench/instructions.sh [BUILD]     BUILD defaults to ./build
# Counts the instructions inside DisplayFile for the two generated files of
# vesk-bench-output shown to a telnet caller: one run with no benchmark (the
# showings that count the door's bytes), one per file; the difference per
# megabyte shown is the figure: the whole path, both screens drawn.
# (vesk-bench-calls screen counts the whole process from outside.)
set -euo pipefail
BUILD=$(cd "${1:-build}" && pwd)
command -v valgrind >/dev/null || { echo "instructions: valgrind is missing (tools/install-deps.sh)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
count() {
  valgrind --tool=callgrind --callgrind-out-file="$tmp/$1.out" --toggle-collect='vesk::DisplayFile(*' \
    "$BUILD/vesk-bench-output" --benchmark_filter="$2" --benchmark_min_time=0 >"$tmp/$1.log" 2>&1
}
# The three runs side by side (each counts its own instructions).
count base NOTHING &
count dense 'Telnet/0/' &
count codes 'Telnet/1/' &
wait
collected() { sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$tmp/$1.log"; }
# Each benchmark shows its file five times: 4 MB and 1 MB.
echo "instructions per byte, DisplayFile to a telnet caller (callgrind), the whole path with both screens:"
awk -v b="$(collected base)" -v d="$(collected dense)" -v c="$(collected codes)" 'BEGIN {
  mb = 1048576
  printf "  4 MB of dense ANSI art:          %.1f\n", (d - b) / (20 * mb)
  printf "  1 MB of art with backtick codes: %.1f\n", (c - b) / (5 * mb)
}'
