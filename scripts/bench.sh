#!/usr/bin/env bash
# Builds in release mode and runs every benchmark; they print figures and assert nothing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/install-deps.sh --bench
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release -j2
export QT_QPA_PLATFORM=offscreen
for b in build-release/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
for s in bench/*/*.sh; do
  [ -f "$s" ] || continue
  echo "== $s"
  BUILD_DIR="$top/build-release" bash "$s"
done
