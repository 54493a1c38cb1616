#!/usr/bin/env bash
# Renders the windows shown in the documentation to docs/images, offscreen.
#
#   scripts/screenshots.sh [PART...]     parts: engine dbsetup slipwise (default: all)
#
# Each part is a small program that opens its windows with real data and grabs them. Settings come
# from a throw-away registry folder, so nothing of the machine's own configuration shows up.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

build=${BUILD_DIR:-build}
parts=("$@")
if [ ${#parts[@]} -eq 0 ]; then
  parts=(engine dbsetup slipwise)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/registry" "$work/home"
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Trevalise Limited\\Commerce]\r\n"WebAddress"="www.trevalise.example"\r\n' \
  >"$work/registry/machine.reg"
export TREVALISE_REGISTRY_DIR="$work/registry" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
export QT_QPA_PLATFORM=offscreen

cmake -S . -B "$build" >/dev/null
for part in "${parts[@]}"; do
  case "$part" in
    engine) target=engine_screenshots ;;
    dbsetup) target=dbsetup_screenshots ;;
    slipwise) target=slipwise_screenshots ;;
    *) echo "screenshots.sh: unknown part \"$part\" (engine, dbsetup, slipwise)" >&2; exit 2 ;;
  esac
  if ! cmake --build "$build" --target "$target" -j2 >/dev/null; then
    echo "screenshots.sh: cannot build $target" >&2
    exit 1
  fi
  "$build/bin/$target" docs/images
done
