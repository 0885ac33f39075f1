#!/usr/bin/env bash
# The API reference builds from the public headers and the guide with no
# warning: every public name documented, every reference resolved.
#   tests/kit/docs.sh DOXYFILE
set -euo pipefail
work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-docs.XXXXXX")
trap 'rm -rf "$work"' EXIT
{ cat "$1"; echo "OUTPUT_DIRECTORY = $work"; echo "WARN_LOGFILE = $work/warnings.log"; } >"$work/Doxyfile"
if ! doxygen "$work/Doxyfile" >"$work/out.log" 2>&1 || [ -s "$work/warnings.log" ]; then
  cat "$work/warnings.log" "$work/out.log" >&2
  echo "docs: the API reference has warnings" >&2
  exit 1
fi
[ -f "$work/html/index.html" ] || { echo "docs: no html/index.html" >&2; exit 1; }
for name in RunDoor OpenDoor ReadDoorKey WaitForKeyIn DisplayFile UntrustedText ExitInfoRecord; do
  grep -rqw "$name" "$work/html" || { echo "docs: $name is not in the reference" >&2; exit 1; }
done
echo "ok: the API reference"
