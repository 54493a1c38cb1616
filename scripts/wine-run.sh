#!/usr/bin/env bash
# Runs a Windows program of the build under Wine, in the project's private 32-bit prefix (made on
# first use by scripts/wine-prefix.sh), so nothing reaches the machine's own Wine setup or home.
#   scripts/wine-run.sh [--qtest] PROGRAM.exe [ARGS...]
# --qtest: a Qt Test program; under Wine its log goes to the debugger channel, so it is written to
# a file and printed here. The exit status is the program's.
# Environment: TREVALISE_WINEPREFIX (default: build-win32/wine beside this script's tree).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
qtest=0
if [ "${1:-}" = "--qtest" ]; then qtest=1; shift; fi
[ $# -ge 1 ] || { echo "usage: wine-run.sh [--qtest] PROGRAM.exe [ARGS...]" >&2; exit 2; }

prefix=${TREVALISE_WINEPREFIX:-$top/build-win32/wine}
"$top/scripts/wine-prefix.sh" "$prefix"
# shellcheck source=/dev/null
. "$prefix/trevalise-env"

if [ $qtest -eq 0 ]; then
  exec wine "$@"
fi
log=$(mktemp "${TMPDIR:-/tmp}/qtest-XXXXXX.txt")
trap 'rm -f "$log"' EXIT
status=0
wine "$@" -o "Z:${log//\//\\},txt" || status=$?
cat "$log"
exit $status
