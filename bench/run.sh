#!/usr/bin/env bash
# The benchmark suite: `make bench` runs this with the build directory.
#   bench/run.sh [BUILD]        BUILD defaults to ./build
#   BENCH_QUICK=1 bench/run.sh  shorter waits and fewer runs (about a minute)
# Every figure is printed with its unit, its reference and its target; the
# references (`cat`, a process that only sleeps on an 18.2 Hz timer) are
# measured in the same run, and figures of several runs or windows show the
# median with the least and the most: median (min .. max). Nothing here is a test: no
# figure makes the run fail. The 30 s idle figures run side by side (each is
# a process's own CPU time and wake-ups, so they do not disturb each other).
set -uo pipefail

BUILD=${1:-build}
BUILD=$(cd "$BUILD" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
if [ "${BENCH_QUICK:-0}" = 1 ]; then
  IDLE=5 WINDOWS=5 RUNS=3 STARTS=5 KEYS=300 HANGUP_RUNS=3 NODES=200
else
  IDLE=30 WINDOWS=5 RUNS=5 STARTS=21 KEYS=1000 HANGUP_RUNS=5 NODES=200
fi

for p in vesk-bench-output vesk-bench-calls vesk-bench-door varnotte bbs-sim vesk-watch; do
  [ -x "$BUILD/$p" ] || { echo "bench: $BUILD/$p is missing (make build first)" >&2; exit 1; }
done

# Two hundred doors with their callers and the test BBS need more than the
# usual 1024 descriptors in this process.
ulimit -n 4096 2>/dev/null || true

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
echo "varnotte benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) CPUs, ${cpu:-unknown CPU}, Linux $(uname -r)"
echo "build: $BUILD"
echo "references: figures from elsewhere are labelled so (the best-known C door kit, the output path"
echo "            before it was reshaped); cat is measured here, in the same run, timed as the door is"
[ "${BENCH_QUICK:-0}" = 1 ] && echo "BENCH_QUICK=1: ${IDLE} s idle figures, fewer runs"

echo
echo "== Google Benchmark, in process: 4 MB of dense ANSI art and 1 MB of art with backtick codes through the door (medians of 5 repetitions)"
"$BUILD/vesk-bench-output" --benchmark_color=false --benchmark_min_time=0.3 2>&1 |
  grep -v -e '_mean' -e '_stddev' -e '_cv' -e '^\*\*\*WARNING'

echo
echo "== Instructions per byte of the output path (callgrind; repeatable on a loaded machine)"
"$HERE/instructions.sh" "$BUILD" 2>&1 || echo "(bench/instructions.sh failed)"

"$BUILD/vesk-bench-calls" display "$RUNS"
"$BUILD/vesk-bench-calls" screen "$RUNS" 50

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$BUILD/vesk-bench-calls" idle "$WINDOWS" "$IDLE" >"$tmp/idle" 2>&1 &
idle_pid=$!
"$BUILD/vesk-bench-calls" nodes "$NODES" "$((WINDOWS * IDLE))" >"$tmp/nodes" 2>&1 &
nodes_pid=$!
"$BUILD/vesk-bench-calls" watch "$IDLE" >"$tmp/watch" 2>&1 &
watch_pid=$!
wait "$idle_pid" "$nodes_pid" "$watch_pid"
cat "$tmp/idle"
cat "$tmp/watch"

"$BUILD/vesk-bench-calls" latency "$KEYS"
"$BUILD/vesk-bench-calls" hangup "$HANGUP_RUNS"
"$BUILD/vesk-bench-calls" startup "$STARTS"
cat "$tmp/nodes"
