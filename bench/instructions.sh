#!/usr/bin/env bash
# Instructions per byte of the output path, counted by callgrind: repeatable
# even on a machine that others load, so it is the figure to judge a change
# of the output path by (wall-clock figures move with the machine's load).
#   bench/instructions.sh [BUILD]     BUILD defaults to ./build
# Counts the instructions inside DisplayFile for the two generated files of
# vesk-bench-output shown to a telnet caller: one run with no benchmark (the
# showings that count the door's bytes), one per file; the difference per
# megabyte shown is the figure. Twice: with the local screen drawn on the
# door's thread (VESK_SCREEN_THREAD=0), the whole path's cost, and as the
# door runs, where what the local screen's thread draws is not counted
# (callgrind counts DisplayFile on the thread that calls it): the door
# thread's share, which sets the pace at which the caller gets the bytes.
set -euo pipefail
BUILD=$(cd "${1:-build}" && pwd)
command -v valgrind >/dev/null || { echo "instructions: valgrind is missing (tools/install-deps.sh)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
count() {
  VESK_SCREEN_THREAD=$1 valgrind --tool=callgrind --callgrind-out-file="$tmp/$2.out" --toggle-collect='vesk::DisplayFile(*' \
    "$BUILD/vesk-bench-output" --benchmark_filter="$3" --benchmark_min_time=0 >"$tmp/$2.log" 2>&1
}
# The six runs side by side (each counts its own instructions).
for thread in 0 1; do
  count "$thread" "base$thread" NOTHING &
  count "$thread" "dense$thread" 'Telnet/0/' &
  count "$thread" "codes$thread" 'Telnet/1/' &
done
wait
collected() { sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$tmp/$1.log"; }
# Each benchmark shows its file five times: 4 MB and 1 MB.
figures() {
  awk -v b="$(collected "base$1")" -v d="$(collected "dense$1")" -v c="$(collected "codes$1")" -v what="$2" 'BEGIN {
    mb = 1048576
    printf "  %s:\n", what
    printf "    4 MB of dense ANSI art:          %.1f\n", (d - b) / (20 * mb)
    printf "    1 MB of art with backtick codes: %.1f\n", (c - b) / (5 * mb)
  }'
}
echo "instructions per byte, DisplayFile to a telnet caller (callgrind):"
figures 0 "the whole path, the local screen drawn on the door's thread (VESK_SCREEN_THREAD=0)"
figures 1 "the door's thread, the local screen on its own thread once output builds up (as the door runs)"
