#!/usr/bin/env bash
# make demo: the disclaimer door from start to finish on a sample BBS.
#
#   tools/demo.sh BUILD_DIR
#
# It writes a fresh sample RemoteAccess installation into BUILD_DIR/demo
# (build/make-sample-bbs), keeps a copy of the caller's EXITINFO.BBS, runs
# the door on it, and then prints what the door left for the BBS: its lines in
# the BBS log (RA/RA.LOG) and the fields of EXITINFO.BBS it changed.
#
# In a terminal the door runs there as a local call of the sample user: you
# are caller and sysop at once. Choose with the Left and Right keys and Enter.
#
# Without a terminal (standard input or output not a tty, as in CI) a scripted
# caller plays instead: the same installation as a remote call whose line is
# the door's standard input and output (VESK_PORT0=stdio). The caller presses
# Right, Left and Enter; the sysop's screen (kept in a file, VESK_VIDEO) is
# printed after each key, "^" marking the highlighted label.
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
DIR=$BUILD/demo
rm -rf "$DIR"
mkdir -p "$DIR"
if [ -t 0 ] && [ -t 1 ]; then
  "$BUILD/make-sample-bbs" "$DIR" >/dev/null  # a local call
else
  # A remote call at 38400 baud on COM1: the door's FOSSIL port 0.
  "$BUILD/make-sample-bbs" --baud 38400 --com 1 "$DIR" >/dev/null
fi
NODE=$DIR/NODE1
export VESK_DRIVE_C=$DIR RA='C:\RA'

log_lines() { [ -f "$DIR/RA/RA.LOG" ] && tr -d '\r' <"$DIR/RA/RA.LOG" | sed 's/^/  /' || echo "  (none)"; }

if [ -t 0 ] && [ -t 1 ]; then
  cp "$NODE/EXITINFO.BBS" "$DIR/EXITINFO.BEFORE"
  echo "The door now takes this terminal: Left/Right choose, Enter confirms."
  sleep 1
  set +e
  # Standard input and output away from the terminal: the door shows its
  # screen on the terminal itself, and a terminal on standard input or
  # output would count as the caller's line.
  (cd "$NODE" && env -u VESK_CONSOLE "$BUILD/varnotte" </dev/null >"$DIR/door.out" 2>"$DIR/door.err")
  code=$?
  set -e
  [ -s "$DIR/door.out" ] && cat "$DIR/door.out"
else
  cp "$NODE/EXITINFO.BBS" "$DIR/EXITINFO.BEFORE"

  CFG=$BUILD/varnotte.cfg
  value() { sed -n "${1}p" "$CFG" | awk '{print $1}'; }
  HIGHLIGHT=$(printf '%02X' $(( ($(value 6) & 7) << 4 | ($(value 5) & 15) )))
  ROWS="$(value 2)-$(value 4)"
  [ "$(value 2)" -gt "$(value 4)" ] && ROWS="$(value 4)-$(value 2)"
  CALLER=$DIR/caller.ans   # every byte the caller received
  SCREEN=$DIR/screen.vid   # the sysop's screen

  # Each drawing of the labels ends with the NO! label; wait for the n-th.
  drawn() {
    local i
    for i in $(seq 100); do
      [ "$(grep -a -o '   NO!   ' "$CALLER" 2>/dev/null | wc -l)" -ge "$1" ] && return 0
      sleep 0.1
    done
    echo "demo: the door did not draw the labels" >&2
    return 1
  }
  exec 3>&1  # the demo's output; the caller's standard output is the line
  show() { echo "--- $1"; "$BUILD/screen-show" "$SCREEN" "${@:2}"; }
  caller() {
    drawn 1 && show "the disclaimer, the labels placed from varnotte.cfg (YES highlighted)" --rows 1-23 --mark "$HIGHLIGHT" >&3
    printf '\033[C'
    drawn 2 && show "Right: NO! highlighted" --rows "$ROWS" --mark "$HIGHLIGHT" >&3
    printf '\033[D'
    drawn 3 && show "Left: YES highlighted" --rows "$ROWS" --mark "$HIGHLIGHT" >&3
    printf '\r'
    # The line stays up while the credits run; the door ends by itself.
    sleep 4
  }
  set +e
  caller | (cd "$NODE" && VESK_CONSOLE=none VESK_VIDEO=$SCREEN VESK_PORT0=stdio \
    "$BUILD/varnotte" >"$CALLER" 2>"$DIR/door.err")
  code=${PIPESTATUS[1]}
  set -e
  show "Enter: YES chosen, the credits, the door hands the caller back"
fi

echo
echo "door exit code: $code"
echo "log lines ($DIR/RA/RA.LOG):"
log_lines
echo "EXITINFO.BBS fields the door changed:"
"$BUILD/exitinfo-show" "$DIR/EXITINFO.BEFORE" "$NODE/EXITINFO.BBS" | sed 's/^/  /'
if [ -s "$DIR/door.err" ]; then
  echo "door's error output:"
  sed 's/^/  /' "$DIR/door.err"
fi
exit "$code"
