#!/usr/bin/env bash
# bench_bulk beside pdfmake 0.2 on the same 500 orders of 10 lines (pick list, barcodes, bins), in
# turn, several rounds in the same run so that both meet the same load; prints every round and the
# medians with the ratio. pdfmake comes from bench/pdfmake/package-lock.json
# (scripts/install-deps.sh --bench installs it). BUILD_DIR names the release build (build-release).
#   bench/pdfmake/bulk.sh [rounds (default 5)]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD_DIR:-$here/../../build-release}
rounds=${1:-5}
if [ ! -d "$here/node_modules/pdfmake" ]; then
  echo "bench/pdfmake: pdfmake is not installed; run scripts/install-deps.sh --bench" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
"$build/bin/bench_bulk" 500 10 picklist --pdfmake-input="$work/orders.json" 2>/dev/null >/dev/null
for _ in $(seq "$rounds"); do
  "$build/bin/bench_bulk" 500 10 2>/dev/null | tee -a "$work/slipwise.txt"
  "$build/bin/bench_bulk" 500 10 nopicklist 2>/dev/null | tee -a "$work/slipwise-nopick.txt"
  node "$here/bulk.js" "$work/orders.json" "$work/pdfmake.pdf" | tee -a "$work/pdfmake.txt"
  node "$here/bulk.js" "$work/orders.json" "$work/pdfmake.pdf" nopicklist | tee -a "$work/pdfmake-nopick.txt"
done
median() { grep -o "$1=[0-9]*" "$2" | cut -d= -f2 | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
for figure in wall_ms cpu_ms; do
  for kind in "" -nopick; do
    ours=$(median "$figure" "$work/slipwise$kind.txt")
    theirs=$(median "$figure" "$work/pdfmake$kind.txt")
    label="with the pick list"
    if [ -n "$kind" ]; then label="without the pick list"; fi
    echo "median $figure $label: Slipwise $ours, pdfmake $theirs: $(ratio "$theirs" "$ours")x faster (target 3x)"
  done
done
