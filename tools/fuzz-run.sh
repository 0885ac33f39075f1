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
# runs only those targets; a name written NAME*K runs K fuzzers of that
# target at once on its one corpus (each finds what the others added when it
# starts, and new inputs are written there for all), logged as
# BUILD/fuzz-logs/NAME.1.log to NAME.K.log; the table sums their inputs and
# rates. Each of the K counts as one of the JOBS. NAME*K=N gives the K
# fuzzers N inputs between them (in place of RUNS), so that a target that
# lacks N inputs to a total stops there and leaves its cores to the next.
# A fuzzer stopped from outside (SIGINT) prints no final figures: its inputs
# are then read from the last status line of its log.
#
# An input that runs longer than FUZZ_TIMEOUT seconds (default 1) is kept as
# a hang. libFuzzer times it on the wall clock, so on a machine busy with
# work at a higher priority than the fuzzers' a longer time keeps a fuzzer
# from stopping on an input that only waited for a processor.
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
# Target entries hold '*': no file name expansion anywhere here.
set -f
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
# One blank between names (ls gives one a line), as the look-ups below expect.
targets=$(echo $targets)
as_user=()
scratch="/tmp /var/tmp /run/lock /dev/shm"
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  for t in $targets; do mkdir -p "$build/corpus/${t%%[*=]*}"; done
  chown -R nobody:nogroup "$build/corpus" "$build/fuzz-artifacts" "$scratch_dir"
  started=$(mktemp)
  trap 'find $scratch -xdev -depth -user nobody -newer "$started" \( -type f -o -type d -empty \) -delete 2>/dev/null || true; rm -f "$started"' EXIT
fi

# run_one TARGET LOG RUNS
run_one() {
  t=$1 log=$2 n=$3
  mkdir -p "$build/corpus/$t"
  set -- -max_total_time="$seconds" -timeout="${FUZZ_TIMEOUT:-1}" -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-artifacts/$t-"
  [ "$n" -gt 0 ] && set -- "$@" -runs="$n"
  rc=0
  "${as_user[@]}" "$build/${t}_fuzz" "$@" "$build/corpus/$t" "$src/tests/fuzz/corpus/$t" \
    </dev/null >"$log" 2>&1 || rc=$?
  # libFuzzer exits with 72 when it is interrupted (SIGINT): no fault.
  case $rc in
    0) ;;
    72) echo "$t: the fuzzer was stopped from outside; see $log" >&2 ;;
    *) echo "$t: the fuzzer stopped with a fault; see $log" >&2 ;;
  esac
}

# The targets by name, and per target the logs of its fuzzers.
names=
for entry in $targets; do
  t=${entry%%[*=]*}
  case " $names " in *" $t "*) ;; *) names="$names $t" ;; esac
done
# The entry that names a target, the number of its fuzzers, and the inputs
# each is to run (0: no bound).
entry_of() {
  for entry in $targets; do
    [ "${entry%%[*=]*}" = "$1" ] && { echo "$entry"; return; }
  done
}
count_of() {
  entry=$(entry_of "$1")
  case $entry in
    *\**) k=${entry#*\*}; echo "${k%%=*}" ;;
    *) echo 1 ;;
  esac
}
runs_of() {
  entry=$(entry_of "$1")
  case $entry in
    *=*) total=${entry#*=}; k=$(count_of "$1"); echo $(((total + k - 1) / k)) ;;
    *) echo "$runs" ;;
  esac
}
logs_of() {
  # A target named plainly keeps one log by its name.
  case " $targets " in *" $1 "*) echo "$build/fuzz-logs/$1.log"; return ;; esac
  k=$(count_of "$1")
  i=1
  while [ "$i" -le "$k" ]; do echo "$build/fuzz-logs/$1.$i.log"; i=$((i + 1)); done
}
for t in $names; do
  for log in $(logs_of "$t"); do rm -f "$log"; done
done

# Start JOBS fuzzers, and a new one whenever one ends.
running=0
for t in $names; do
  for log in $(logs_of "$t"); do
    if [ "$running" -ge "$jobs" ]; then
      wait -n
      running=$((running - 1))
    fi
    run_one "$t" "$log" "$(runs_of "$t")" &
    running=$((running + 1))
  done
done
wait

status=0
printf '%-18s %12s %8s %8s %8s  %s\n' target inputs inputs/s edges features result
for t in $names; do
  inputs=0 rate=0 cov= ft= result=clean
  for log in $(logs_of "$t"); do
    # The door's own lines in the log may hold any byte: grep reads it as text.
    n=$(grep -a '^stat::number_of_executed_units:' "$log" | tail -n 1 | tr -dc '0-9')
    [ -z "$n" ] && n=$(grep -a -o '^#[0-9]*' "$log" | tail -n 1 | tr -dc '0-9')
    r=$(grep -a '^stat::average_exec_per_sec:' "$log" | tail -n 1 | tr -dc '0-9')
    c=$(grep -a -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
    f=$(grep -a -o 'ft: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
    inputs=$((inputs + ${n:-0}))
    rate=$((rate + ${r:-0}))
    # Edges and features: the most any of the target's fuzzers reached.
    [ -n "$c" ] && { [ -z "$cov" ] || [ "$c" -gt "$cov" ]; } && cov=$c
    [ -n "$f" ] && { [ -z "$ft" ] || [ "$f" -gt "$ft" ]; } && ft=$f
    if grep -a -q -E 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|SUMMARY: ' "$log"; then
      result=FAULT
      status=1
    fi
  done
  printf '%-18s %12s %8s %8s %8s  %s\n' "$t" "$inputs" "$rate" "${cov:-?}" "${ft:-?}" "$result"
done
exit $status
