#!/usr/bin/env bash
# Builds the door author's project in tests/kit/outside with vesk from this
# source tree, as a subdirectory or through FetchContent from a git
# repository made of the tree as it is now (tracked and new files), runs it
# and checks what it prints; checks that the internals are out of reach.
#   tests/kit/subproject.sh subdirectory|fetch SOURCE_DIR
set -euo pipefail
how=$1 src=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-subproject.XXXXXX")
trap 'rm -rf "$work"' EXIT

version=$(sed -n 's/^project(vesk VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
IFS=. read -r major minor patch <<<"$version"
expected="vesk $version $((major * 10000 + minor * 100 + patch))|007|abc|255"

cp -r "$src/tests/kit/outside" "$work/door"
args=(-DVESK_HOW="$how")
if [ "$how" = fetch ]; then
  mkdir "$work/repo"
  (cd "$src" && git ls-files -z --cached --others --exclude-standard) |
    (cd "$src" && xargs -0 cp --parents -t "$work/repo" 2>/dev/null || true)
  git -C "$work/repo" init -q
  git -C "$work/repo" add -A
  git -C "$work/repo" -c user.name=test -c user.email=test@localhost commit -q -m tree
  args+=(-DVESK_GIT_URL="file://$work/repo" -DVESK_GIT_TAG="$(git -C "$work/repo" rev-parse HEAD)")
else
  args+=(-DVESK_SOURCE="$src")
fi

cmake -S "$work/door" -B "$work/build" -G Ninja "${args[@]}" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" -j 4 --target outside_door >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; exit 1; }
got=$("$work/build/outside_door")
[ "$got" = "$expected" ] || { echo "outside_door printed '$got', expected '$expected'"; exit 1; }

if cmake --build "$work/build" --target internal_probe >"$work/probe.log" 2>&1; then
  echo "a door author's project could include the library's internals (lifecycle/door.h)"; exit 1
fi
grep -q "lifecycle/door.h" "$work/probe.log" || { cat "$work/probe.log"; exit 1; }
echo "ok: vesk as a $how project"
