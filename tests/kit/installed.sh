#!/usr/bin/env bash
# Installs the kit from BUILD_DIR into a new prefix, as `cmake --install`
# does for a door author, and checks what a door author gets: the static and
# the shared library with its soname, the public headers and none of the
# internals, the CMake package and the pkg-config file (a door built and run
# with each, shared and static), the door with its data files, the tools
# answering --version, and the documentation.
#   tests/kit/installed.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1 build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-installed.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "installed: $*" >&2; exit 1; }

version=$(sed -n 's/^project(vesk VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
IFS=. read -r major minor patch <<<"$version"
expected="vesk $version $((major * 10000 + minor * 100 + patch))|007|abc|255"

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
libdir=$(dirname "$(find "$prefix" -name libvesk.a -print -quit)")
[ -f "$libdir/libvesk.a" ] || fail "no libvesk.a under $prefix"

# The shared library: the real file, its soname link, the development link.
[ -f "$libdir/libvesk.so.$version" ] || fail "no libvesk.so.$version"
[ "$(readlink "$libdir/libvesk.so.$major")" = "libvesk.so.$version" ] || fail "libvesk.so.$major does not link to libvesk.so.$version"
[ "$(readlink "$libdir/libvesk.so")" = "libvesk.so.$major" ] || fail "libvesk.so does not link to libvesk.so.$major"
soname=$(objdump -p "$libdir/libvesk.so.$version" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = "libvesk.so.$major" ] || fail "the shared library's soname is '$soname', not libvesk.so.$major"

# The public headers, each compiling on its own; nothing of the internals.
[ -f "$prefix/include/vesk/version.h" ] || fail "no vesk/version.h"
for h in "$prefix"/include/vesk/*.h; do
  echo "#include <vesk/$(basename "$h")>" >"$work/one.cc"
  c++ -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I"$prefix/include" "$work/one.cc" ||
    fail "vesk/$(basename "$h") does not compile on its own"
done
internals=$(find "$prefix/include" -mindepth 2 -type d -o -mindepth 2 -name '*.h' -path '*/vesk/*/*')
[ -z "$internals" ] || fail "internal headers installed: $internals"

# The door with the two data files it reads from its own directory, and the tools.
for f in varnotte varnotte.ans varnotte.cfg; do
  [ -f "$libdir/varnotte/$f" ] || fail "no $f in $libdir/varnotte"
done
[ "$(readlink -f "$prefix/bin/varnotte")" = "$(readlink -f "$libdir/varnotte/varnotte")" ] ||
  fail "bin/varnotte does not lead to the door beside its data files"
for t in vesk-bridge vesk-watch bbs-sim make-sample-bbs screen-show exitinfo-show where-error; do
  [ -x "$prefix/bin/$t" ] || fail "no $t in bin"
  got=$("$prefix/bin/$t" --version) || fail "$t --version failed"
  [ "$got" = "$t (vesk) $version" ] || fail "$t --version printed '$got'"
done
for d in README.md CHANGELOG.md; do
  [ -f "$prefix/share/doc/vesk/$d" ] || fail "no $d in share/doc/vesk"
done

# A door author's project with find_package, shared and static.
for target in vesk::vesk vesk::vesk_static; do
  b=$work/build-${target#vesk::}
  cmake -S "$src/tests/kit/outside" -B "$b" -G Ninja -DVESK_HOW=package -DVESK_TARGET="$target" \
    -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
  cmake --build "$b" --target outside_door >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
  got=$("$b/outside_door")
  [ "$got" = "$expected" ] || fail "outside_door ($target) printed '$got', expected '$expected'"
  if cmake --build "$b" --target internal_probe >"$work/probe.log" 2>&1; then
    fail "a door built on the installed kit could include the library's internals"
  fi
done
objdump -p "$work/build-vesk/outside_door" | grep -q "NEEDED *libvesk.so.$major" ||
  fail "the door built with vesk::vesk does not use libvesk.so.$major"
if objdump -p "$work/build-vesk_static/outside_door" | grep -q "NEEDED *libvesk"; then
  fail "the door built with vesk::vesk_static needs the shared library"
fi

# The same with pkg-config, shared and static.
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion vesk)" = "$version" ] || fail "pkg-config gives version $(pkg-config --modversion vesk)"
read -ra cflags <<<"$(pkg-config --cflags vesk)"
read -ra libs <<<"$(pkg-config --libs vesk)"
c++ "${cflags[@]}" -o "$work/door-pc" "$src/tests/kit/outside/main.cc" "${libs[@]}" -Wl,-rpath,"$libdir"
[ "$("$work/door-pc")" = "$expected" ] || fail "the door built with pkg-config printed something else"
read -ra libs <<<"$(pkg-config --libs --static vesk | sed 's/ -lvesk / -l:libvesk.a /')"
c++ "${cflags[@]}" -o "$work/door-pc-static" "$src/tests/kit/outside/main.cc" "${libs[@]}"
if objdump -p "$work/door-pc-static" | grep -q "NEEDED *libvesk"; then
  fail "the door built with pkg-config --static needs the shared library"
fi
[ "$("$work/door-pc-static")" = "$expected" ] || fail "the door built with pkg-config --static printed something else"
echo "ok: the installed kit"
