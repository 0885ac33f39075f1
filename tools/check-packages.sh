#!/usr/bin/env bash
# Checks the Debian packages `make package` built in BUILD_DIR: what each
# holds and depends on, that apt can install them together (a simulated
# apt-get install, which changes nothing on this system), and that the
# examples build and a tool runs from their contents alone, unpacked into a
# scratch root. As root, with overlayfs and unshare, it also installs them for
# real with apt-get in a throwaway copy of this system (an overlay on a tmpfs
# of a mount namespace of its own, gone when it ends) and builds an example
# there against /usr.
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
# Every shared library a program of the door's package needs comes from a
# package it depends on.
dpkg-deb -x "$door" "$work/door-files"
depends=$(dpkg-deb --field "$door" Depends)
for program in "$work"/door-files/usr/bin/* "$work"/door-files/usr/lib/*/varnotte/varnotte; do
  [ -L "$program" ] && continue
  for needed in $(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }'); do
    [ "$needed" = ld-linux-x86-64.so.2 ] && continue
    owner=$(dpkg -S "*/$needed" 2>/dev/null | head -1 | cut -d: -f1)
    [ -n "$owner" ] || fail "no package here provides $needed, which $(basename "$program") needs"
    tr ',' '\n' <<<"$depends" | awk '{ print $1 }' | grep -qxF "$owner" || fail "varnotte does not depend on $owner ($needed, for $(basename "$program")): $depends"
  done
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

if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null && grep -qw overlay /proc/filesystems; then
  mkdir -p "$work/ovl" "$work/pkgs"
  cp "$lib" "$dev" "$door" "$work/pkgs/"
  cat >"$work/in-overlay.sh" <<SCRIPT
set -e
mount -t tmpfs tmpfs "$work/ovl"
mkdir "$work/ovl/upper" "$work/ovl/work" "$work/ovl/root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$work/ovl/upper,workdir=$work/ovl/work" "$work/ovl/root"
r="$work/ovl/root"
mount --bind /proc "\$r/proc"; mount --bind /dev "\$r/dev"; mount --bind /dev/pts "\$r/dev/pts"
mkdir "\$r/vesk-pkgs" && cp "$work"/pkgs/*.deb "\$r/vesk-pkgs/"
chroot "\$r" sh -c '
  set -e
  cd /
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /vesk-pkgs/*.deb >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; exit 1; }
  [ "\$(pkg-config --modversion vesk)" = "$version" ]
  cmake -S /usr/share/doc/vesk/examples/wall -B /tmp/wall -G Ninja -DCMAKE_CXX_FLAGS=-Werror >/tmp/wall.log 2>&1 &&
    cmake --build /tmp/wall >>/tmp/wall.log 2>&1 || { cat /tmp/wall.log; exit 1; }
  c++ -Werror /usr/share/doc/vesk/examples/game/game_door.cc \$(pkg-config --cflags --libs vesk) -o /tmp/guess
  ldd /tmp/guess | grep -q "libvesk.so.$major => /.*libvesk.so.$major"
  [ "\$(where-error --version)" = "where-error (vesk) $version" ]
  [ -x "\$(readlink -f /usr/bin/varnotte)" ]
'
SCRIPT
  unshare --mount --fork sh "$work/in-overlay.sh" || fail "apt-get install of the packages in a throwaway overlay failed"
  echo "check-packages: apt-get installed the three in a throwaway overlay of this system; the examples built there"
else
  echo "check-packages: not root or no overlayfs: the packages were not installed for real (simulated only)"
fi
echo "ok: $(basename "$lib") $(basename "$dev") $(basename "$door")"
