#!/usr/bin/env bash
# Checks the Debian packages `make package` built in BUILD_DIR: what each
# holds and depends on, that apt can install them together (a simulated
# apt-get install, which changes nothing on this system), and that the
# examples build and a tool runs from their contents alone, unpacked into a
# scratch root.
#   tools/check-packages.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-packages.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "check-packages: $*" >&2; exit 1; }

version=$(sed -n 's/^project(vesk VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
major=${version%%.*}
lib=$(ls "$build"/libvesk"$major"_"$version"_*.deb 2>/dev/null | head -1)
dev=$(ls "$build"/libvesk-dev_"$version"_*.deb 2>/dev/null | head -1)
door=$(ls "$build"/varnotte_"$version"_*.deb 2>/dev/null | head -1)
[ -n "$lib" ] && [ -n "$dev" ] && [ -n "$door" ] || fail "missing packages in $build: $(ls "$build"/*.deb 2>/dev/null)"

has() {  # has PACKAGE PATTERN...: the package holds a path matching each pattern
  local deb=$1 contents
  shift
  contents=$(dpkg-deb --contents "$deb" | awk '{ print $6 }')
  for pattern in "$@"; do
    grep -qE "$pattern" <<<"$contents" || fail "$(basename "$deb") holds no $pattern"
  done
}
has "$lib" "^\./usr/lib/.*libvesk\.so\.$version$" "^\./usr/lib/.*libvesk\.so\.$major$"
has "$dev" "libvesk\.a$" "libvesk\.so$" "^\./usr/include/vesk/vesk\.h$" "^\./usr/include/vesk/version\.h$" \
  "cmake/vesk/veskConfig\.cmake$" "pkgconfig/vesk\.pc$" "share/doc/vesk/examples/game/game_door\.cc$" \
  "share/doc/vesk/guide/first-door\.md$"
if dpkg-deb --contents "$dev" | awk '{ print $6 }' | grep -qE '^\./usr/include/vesk/[^/]+/'; then
  fail "libvesk-dev holds internal headers"
fi
has "$door" "^\./usr/bin/varnotte$" "/varnotte/varnotte$" "/varnotte/varnotte\.ans$" "/varnotte/varnotte\.cfg$"
for t in vesk-bridge vesk-watch bbs-sim make-sample-bbs screen-show exitinfo-show where-error; do
  has "$door" "^\./usr/bin/$t$"
done
depends=$(dpkg-deb --field "$door" Depends)
for d in libtelnet2 libncursesw6; do
  grep -q "$d" <<<"$depends" || fail "varnotte does not depend on $d: $depends"
done
grep -q "libvesk$major (= $version)" <<<"$(dpkg-deb --field "$dev" Depends)" || fail "libvesk-dev does not depend on libvesk$major"

# apt resolves the three together (simulated: nothing is installed).
apt-get install -s "$lib" "$dev" "$door" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get cannot install the packages"; }
grep -q "^Inst libvesk-dev" "$work/apt.log" || { cat "$work/apt.log"; fail "apt-get would not install libvesk-dev"; }

# The examples, built from the packages' contents alone.
root=$work/root
for deb in "$lib" "$dev" "$door"; do dpkg-deb -x "$deb" "$root"; done
libdir=$(dirname "$(find "$root/usr/lib" -name libvesk.a -print -quit)")
for ex in menu game wall; do
  cmake -S "$root/usr/share/doc/vesk/examples/$ex" -B "$work/$ex" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" \
    -DCMAKE_CXX_FLAGS=-Werror >"$work/$ex.log" 2>&1 && cmake --build "$work/$ex" >>"$work/$ex.log" 2>&1 ||
    { cat "$work/$ex.log"; fail "the $ex example does not build against the packages (find_package)"; }
  PKG_CONFIG_PATH=$libdir/pkgconfig c++ -Wall -Wextra -Werror $(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags vesk) \
    -o "$work/$ex-pc" "$root/usr/share/doc/vesk/examples/$ex"/*.cc \
    $(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --libs vesk) -Wl,-rpath,"$libdir" ||
    fail "the $ex example does not build against the packages (pkg-config)"
done
[ "$("$root/usr/bin/where-error" --version)" = "where-error (vesk) $version" ] || fail "where-error --version"
echo "ok: $(basename "$lib") $(basename "$dev") $(basename "$door")"
