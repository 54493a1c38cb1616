#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. With --sanitize the build uses
# AddressSanitizer and UndefinedBehaviorSanitizer in a folder of its own (build-sanitize). With
# --windows it builds the 32-bit Windows programs (scripts/windows.sh, into build-win32) and runs
# their tests under Wine in a private prefix, with a private Xvfb display, against the Linux web
# store. Exit status = the tests' result.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

mode=${1:-}
# Clones in other folders share compiled objects: ccache takes paths below the tree as relative.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top}
build=build
cmake_args=()
case "$mode" in
  "") ;;
  --sanitize)
    build=build-sanitize
    cmake_args+=(-DTREVALISE_SANITIZE=ON)
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=0"
    export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$top/scripts/ubsan.supp"
    ;;
  --windows) ;;
  *) echo "test.sh: unknown option $mode (--sanitize, --windows)" >&2; exit 2 ;;
esac

if [ "$mode" != "--windows" ]; then
  scripts/install-deps.sh
  # The Wine tests are configured only by --windows.
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DTREVALISE_WIN32_BIN= "${cmake_args[@]}" >/dev/null
  cmake --build "$build" -j2
  export QT_QPA_PLATFORM=offscreen
  cd "$build"
  ctest --output-on-failure -j2 --timeout 300
  exit 0
fi

# --windows
win=$top/build-win32
TREVALISE_WIN_BUILD=$win scripts/windows.sh --installer
# A fresh prefix per run: nothing of an earlier run's registry or files is read.
export TREVALISE_WINEPREFIX=$win/wine
rm -rf "$TREVALISE_WINEPREFIX" "$TREVALISE_WINEPREFIX.lock"

# The windows of the Windows programs open on a display of their own.
displayfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
xvfb=$!
cleanup() {
  kill "$xvfb" 2>/dev/null || true
  if [ -f "$TREVALISE_WINEPREFIX/trevalise-env" ]; then
    (. "$TREVALISE_WINEPREFIX/trevalise-env" && wineserver -k) 2>/dev/null || true
  fi
  rm -f "$displayfile"
}
trap cleanup EXIT
for _ in $(seq 1 100); do [ -s "$displayfile" ] && break; sleep 0.1; done
[ -s "$displayfile" ] || { echo "test.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$displayfile")"

status=0
(cd "$win" && ctest --output-on-failure --timeout 600) || status=$?

# The flows are driven from the Linux side, which runs the web store and reads the ledger.
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug -DTREVALISE_WIN32_BIN="$win/bin" >/dev/null
cmake --build build -j2 --target tst_wineflows tst_installer print_guard
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -R '^wine_' --timeout 1200) || status=$?
exit $status
