#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a time each, several at once,
# and prints per target the inputs run, the inputs a second and the coverage
# reached.
#
#   tools/fuzz-run.sh BUILD SECONDS [JOBS] [RUNS]
#
# BUILD is a build directory configured with -DVESK_FUZZ=ON. Each target grows
# its corpus in BUILD/corpus/<target>, starting from the seeds in
# tests/fuzz/corpus/<target>; its log is BUILD/fuzz-logs/<target>.log, and an
# input that finds a fault is kept as BUILD/fuzz-artifacts/<target>-crash-...
# (copy it into tests/fuzz/corpus/<target> with the fix). A target stops after
# SECONDS or after RUNS inputs (when given), whichever comes first. JOBS
# targets run at once (default: 8, or fewer cores). Exits 1 when a target
# found a fault. FUZZ_TARGETS in the environment (names, blank-separated)
# runs only those targets.
#
# The door writes files by the names its files hold (its log, wherever
# CONFIG.RA says), and a fuzzer makes up those names. Run as root, the
# fuzzers therefore run as the user nobody, who may write only to the
# world-writable directories; the files nobody left there during the run are
# removed at the end. Run as another user, they run as that user (the
# targets skip the names they recognise as outside their sample BBS).
#
# The targets keep their sample BBS and the files they read in TMPDIR, and
# most of them write it for every input: on a disk file system that cost ten
# to fifteen times what the door does with an input. TMPDIR is therefore a
# file system in memory of this run's own: as root, a tmpfs mounted on
# BUILD/fuzz-scratch in a mount namespace of the run (no other process sees
# it, another run's clean-up cannot pull it from under running targets, and
# it goes with the run); as another user, a new directory in /dev/shm,
# removed at the end. Where neither is there, BUILD/fuzz-scratch itself.
set -eu
if [ "$(id -u)" -eq 0 ] && [ -z "${VESK_FUZZ_OWN_MOUNTS:-}" ] && unshare -m true 2>/dev/null; then
  VESK_FUZZ_OWN_MOUNTS=1 exec unshare -m --propagation private "$0" "$@"
fi
build=$(cd "$1" && pwd)
seconds=$2
jobs=${3:-}
runs=${4:-0}
src=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "$jobs" ]; then
  jobs=$(nproc)
  [ "$jobs" -gt 8 ] && jobs=8
fi
mkdir -p "$build/fuzz-logs" "$build/fuzz-artifacts" "$build/corpus" "$build/fuzz-scratch"
scratch_dir="$build/fuzz-scratch"
own_scratch=
if [ -n "${VESK_FUZZ_OWN_MOUNTS:-}" ]; then
  if ! mount -t tmpfs -o mode=0755,size=4g vesk-fuzz-scratch "$scratch_dir"; then
    echo "fuzz-run.sh: cannot mount a tmpfs on $scratch_dir; the targets' files stay on its disk" >&2
  fi
elif [ "$(id -u)" -ne 0 ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  scratch_dir=$(mktemp -d /dev/shm/vesk-fuzz-scratch.XXXXXX)
  own_scratch=$scratch_dir
  trap 'rm -rf "$own_scratch"' EXIT
fi
export TMPDIR="$scratch_dir"
targets=${FUZZ_TARGETS:-$(cd "$src/tests/fuzz/corpus" && ls)}
as_user=()
scratch="/tmp /var/tmp /run/lock /dev/shm"
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  for t in $targets; do mkdir -p "$build/corpus/$t"; done
  chown -R nobody:nogroup "$build/corpus" "$build/fuzz-artifacts" "$scratch_dir"
  started=$(mktemp)
  trap 'find $scratch -xdev -depth -user nobody -newer "$started" \( -type f -o -type d -empty \) -delete 2>/dev/null || true; rm -f "$started"' EXIT
fi

run_one() {
  t=$1
  mkdir -p "$build/corpus/$t"
  set -- -max_total_time="$seconds" -timeout=1 -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-artifacts/$t-"
  [ "$runs" -gt 0 ] && set -- "$@" -runs="$runs"
  "${as_user[@]}" "$build/${t}_fuzz" "$@" "$build/corpus/$t" "$src/tests/fuzz/corpus/$t" \
    </dev/null >"$build/fuzz-logs/$t.log" 2>&1 ||
    echo "$t: the fuzzer stopped with a fault; see $build/fuzz-logs/$t.log" >&2
}

# Start JOBS targets, and a new one whenever one ends.
running=0
for t in $targets; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  run_one "$t" &
  running=$((running + 1))
done
wait

status=0
printf '%-18s %12s %8s %8s %8s  %s\n' target inputs inputs/s edges features result
for t in $targets; do
  log="$build/fuzz-logs/$t.log"
  # The door's own lines in the log may hold any byte: grep reads it as text.
  inputs=$(grep -a '^stat::number_of_executed_units:' "$log" | tail -n 1 | tr -dc '0-9')
  rate=$(grep -a '^stat::average_exec_per_sec:' "$log" | tail -n 1 | tr -dc '0-9')
  cov=$(grep -a -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  ft=$(grep -a -o 'ft: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  result=clean
  if grep -a -q -E 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|SUMMARY: ' "$log"; then
    result=FAULT
    status=1
  fi
  printf '%-18s %12s %8s %8s %8s  %s\n' "$t" "${inputs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$result"
done
exit $status
