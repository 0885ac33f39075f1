#!/bin/sh
# tools/layers on trees made for it: one whose folders include each other and
# whose modules include each other inside a folder (the check fails and names
# both), and the same tree with the upward include gone (the check passes and
# prints the layers in order).
set -eu
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tree() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree/tools" "$work/tree/src/low" "$work/tree/src/high"
  cp "$source_dir/tools/layers" "$work/tree/tools/layers"
  printf '#pragma once\n' >"$work/tree/src/low/base.h"
  printf '#include "low/base.h"\n' >"$work/tree/src/low/base.cc"
  printf '#pragma once\n#include "low/base.h"\n' >"$work/tree/src/high/top.h"
  printf '#include "high/top.h"\n' >"$work/tree/src/high/top.cc"
}

fail() { echo "layers test: $1" >&2; cat "$work/out" >&2; exit 1; }

# An upward include (low includes high) and two modules of one folder that
# include each other (high/top and high/side).
tree
printf '#include "high/top.h"\n' >>"$work/tree/src/low/base.cc"
printf '#pragma once\n#include "high/top.h"\n' >"$work/tree/src/high/side.h"
printf '#include "high/side.h"\n' >>"$work/tree/src/high/top.cc"
if "$work/tree/tools/layers" --check >"$work/out" 2>&1; then fail "a cycle passed the check"; fi
grep -qx '  high <-> low' "$work/out" || fail "the folders that include each other are not named"
grep -qx '  high/side' "$work/out" || fail "a module on the cycle inside a folder is not named"
grep -q '^layers: the include graph has a cycle' "$work/out" || fail "the failure does not say why"

# Only the cycle inside one folder: the folder graph is clean, the check fails.
tree
printf '#pragma once\n#include "high/top.h"\n' >"$work/tree/src/high/side.h"
printf '#include "high/side.h"\n' >>"$work/tree/src/high/top.cc"
if "$work/tree/tools/layers" --check >"$work/out" 2>&1; then fail "a cycle of modules inside a folder passed"; fi
grep -q '^modules on a cycle: 2 of ' "$work/out" || fail "the modules on the cycle are not counted"

# No cycle: the check passes and prints the order.
tree
"$work/tree/tools/layers" --check >"$work/out" 2>&1 || fail "a tree without a cycle failed the check"
grep -qx 'layers, bottom up: low high' "$work/out" || fail "the layers are not printed bottom up"
grep -qx 'modules on a cycle: 0 of 2' "$work/out" || fail "modules counted wrong"
echo "layers: ok"
