#!/usr/bin/env bash
# The example doors as a door author builds them: the kit installed from
# BUILD_DIR into a new prefix, each example built out of tree once with
# find_package and once with pkg-config; the one-liner wall (built with
# find_package) called twice through the installed bbs-sim by a scripted
# telnet caller: the first caller leaves a line, the second reads it; and
# the guessing game played once by a caller who halves the range.
#   tests/kit/examples.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1 build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-examples.XXXXXX")
sim_pid=
cleanup() {
  [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
prefix=$work/prefix
fail() { echo "examples: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
libdir=$(dirname "$(find "$prefix" -name libvesk.a -print -quit)")
export PKG_CONFIG_PATH=$libdir/pkgconfig
read -ra cflags <<<"$(pkg-config --cflags vesk)"
read -ra libs <<<"$(pkg-config --libs vesk)"

examples=()
for dir in "$src"/examples/*/; do
  [ -f "$dir/CMakeLists.txt" ] && examples+=("$(basename "$dir")")
done
[ ${#examples[@]} -ge 3 ] || fail "fewer than three examples: ${examples[*]}"
for ex in "${examples[@]}"; do
  b=$work/cmake-$ex
  cmake -S "$src/examples/$ex" -B "$b" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_FLAGS=-Werror >"$work/$ex-configure.log" 2>&1 || { cat "$work/$ex-configure.log"; fail "$ex: configure"; }
  cmake --build "$b" >"$work/$ex-build.log" 2>&1 || { cat "$work/$ex-build.log"; fail "$ex: build with find_package"; }
  mkdir -p "$work/pc-$ex"
  c++ -Wall -Wextra -Werror "${cflags[@]}" -o "$work/pc-$ex/door" "$src/examples/$ex"/*.cc "${libs[@]}" \
    -Wl,-rpath,"$libdir" >"$work/$ex-pc.log" 2>&1 || { cat "$work/$ex-pc.log"; fail "$ex: build with pkg-config"; }
done
wall=$work/cmake-wall/vesk-wall
[ -x "$wall" ] || fail "the wall example does not build vesk-wall"

# Waits until FILE holds TEXT (bytes, not lines), for up to a minute.
wait_for() {
  local file=$1 text=$2 deadline=$((SECONDS + 60))
  until grep -aqF -- "$text" "$file" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || { cat -v "$file" >&2 2>/dev/null || true; fail "no '$text' in $(basename "$file")"; }
    sleep 0.1
  done
}

# One call: the caller answers each question once its text has arrived.
#   call NAME KEYS_AFTER_QUESTION_1 ... (pairs: text to wait for, keys to send)
call() {
  local name=$1
  shift
  "$prefix/bin/bbs-sim" --once --port 0 --door "$wall" --root "$work/root" >"$work/$name.sim" 2>&1 &
  sim_pid=$!
  wait_for "$work/$name.sim" "listening on 127.0.0.1:"
  local port
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/$name.sim")
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  cat <&3 >"$work/$name.caller" &
  local reader=$!
  while [ $# -ge 2 ]; do
    wait_for "$work/$name.caller" "$1"
    printf '%b' "$2" >&3
    shift 2
  done
  local code=0
  wait "$sim_pid" || code=$?
  sim_pid=
  exec 3>&-
  wait "$reader" || true
  [ "$code" -eq 0 ] || { cat "$work/$name.sim"; fail "$name: bbs-sim ended with $code"; }
}

call first "nobody yet" "" "Leave a line" "y" "> " 'Hello from `F12:node one\r' "Press Enter" '\r'
grep -aq "The next caller will read it" "$work/first.caller" || fail "the first caller was not thanked"
grep -q "Wall: Sample Caller 1 left a line" "$work/root/RA/RA.LOG" || fail "no wall line in the BBS log"
grep -q $'^Sample Caller 1\tHello from `F12:node one$' "$work/cmake-wall/WALL.TXT" || fail "the line is not on the wall"

call second "Leave a line" "n" "Press Enter" '\r'
wait_for "$work/second.caller" "node one"
grep -aq "Hello from" "$work/second.caller" || fail "the second caller does not see the first one's line"
# The first caller's colour code acts (bright red), and is not shown as text.
if grep -aqF '`F12:' "$work/second.caller"; then fail "the colour code of the line is shown as text"; fi
grep -aq $'\e\\[1;31mnode one' "$work/second.caller" || { cat -v "$work/second.caller"; fail "the line's colour code did not act"; }
# The game: the caller halves the range until the door says "Right!".
game=$work/cmake-game/vesk-guess
[ -x "$game" ] || fail "the game example does not build vesk-guess"
"$prefix/bin/bbs-sim" --once --port 0 --door "$game" --root "$work/root" >"$work/game.sim" 2>&1 &
sim_pid=$!
wait_for "$work/game.sim" "listening on 127.0.0.1:"
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/game.sim")
exec 3<>"/dev/tcp/127.0.0.1/$port"
cat <&3 >"$work/game.caller" &
reader=$!
answers() { tr -d '\0' <"$work/game.caller" | grep -aoE 'Higher\.|Lower\.|Right!' || true; }
lo=1 hi=100 result=
for try in 1 2 3 4 5 6 7; do
  wait_for "$work/game.caller" "Guess $try: "
  guess=$(((lo + hi) / 2))
  printf '%d\r' "$guess" >&3
  deadline=$((SECONDS + 60))
  until [ "$(answers | wc -l)" -ge "$try" ]; do
    [ $SECONDS -lt $deadline ] || { cat -v "$work/game.caller" >&2; fail "no answer to guess $try"; }
    sleep 0.1
  done
  result=$(answers | sed -n "${try}p")
  case $result in
    Higher.) lo=$((guess + 1)) ;;
    Lower.) hi=$((guess - 1)) ;;
    Right!) break ;;
  esac
done
[ "$result" = "Right!" ] || fail "halving did not find the number in seven tries"
wait_for "$work/game.caller" "Again? (Y/N)"
printf 'n' >&3
code=0
wait "$sim_pid" || code=$?
sim_pid=
exec 3>&-
wait "$reader" || true
[ "$code" -eq 0 ] || { cat "$work/game.sim"; fail "the game's bbs-sim ended with $code"; }
grep -q $'^[0-9]*\tSample Caller 1$' "$work/cmake-game/HISCORES.TXT" || fail "the score is not on the table"
grep -q "Guess: Sample Caller 1 scored" "$work/root/RA/RA.LOG" || fail "no game line in the BBS log"
# The first score takes place 1 and wins a minute: the time left after it is
# one more than at the start (the game takes seconds, far from a door minute).
grep -aq "Place 1 on the table!" "$work/game.caller" || { cat -v "$work/game.caller"; fail "the first score is not place 1"; }
before=$(tr -d '\0' <"$work/game.caller" | sed -n 's/.*You have \([0-9]*\) minutes left today.*/\1/p' | head -1)
after=$(tr -d '\0' <"$work/game.caller" | sed -n 's/.*You win a minute: \([0-9]*\) left.*/\1/p' | head -1)
[ -n "$before" ] && [ -n "$after" ] && [ "$after" -eq $((before + 1)) ] ||
  { cat -v "$work/game.caller"; fail "the high score did not win a minute ($before minutes, then $after)"; }
echo "ok: ${examples[*]} built with find_package and pkg-config; the wall called twice; the game played"
