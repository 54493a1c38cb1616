#!/usr/bin/env bash
# Pictures the setup program's pages for the README (docs/images/installer-*.png): runs
# build-win32/Trevalise-Setup-<version>.exe without /S under Wine, in a throw-away prefix whose
# registry holds example settings, on a private Xvfb display, and steps through the pages with the
# keyboard (Enter is "Next"). Nothing is installed: it stops on the settings page.
#   scripts/installer-screenshots.sh        (scripts/windows.sh --installer makes the setup program)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

scripts/install-deps.sh --windows
setup=$(ls -t build-win32/Trevalise-Setup-*.exe 2>/dev/null | head -n1)
[ -n "$setup" ] || { echo "installer-screenshots.sh: no setup program: run scripts/windows.sh --installer" >&2; exit 1; }
out=$top/docs/images
mkdir -p "$out"

work=$(mktemp -d)
export TREVALISE_WINEPREFIX=$work/wine
displayfile=$work/display
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
xvfb=$!
cleanup() {
  if [ -f "$TREVALISE_WINEPREFIX/trevalise-env" ]; then
    (. "$TREVALISE_WINEPREFIX/trevalise-env" && wineserver -k) 2>/dev/null || true
  fi
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 1 100); do [ -s "$displayfile" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$displayfile")"

run() { scripts/wine-run.sh "$@"; }
# Values a store would have set already, so the settings page shows them.
key='HKLM\Software\Trevalise Limited\Commerce'
run reg add "$key" /v StoreDomain /d example.test /f >/dev/null
run reg add "$key" /v SecureBaseURL /d https://secure.example.test/ /f >/dev/null
run reg add "$key" /v InternalDomainSuffix /d .internal.example /f >/dev/null

# Wine's own desktop window draws the dialog's frame and title, as Windows would.
run explorer /desktop=setup,640x480 "$(printf 'Z:%s' "$(cd "$(dirname "$setup")" && pwd)/$(basename "$setup")" | tr / '\\')" &
setup_pid=$!

shot() {
  sleep 2
  xwd -root -silent | xwdtopnm 2>/dev/null | pnmcrop 2>/dev/null | pnmtopng >"$out/installer-$1.png"
  echo "written: docs/images/installer-$1.png"
}
window=$(xdotool search --sync --name 'Trevalise Commerce .* Setup' | head -n1)
next() { xdotool windowfocus --sync "$window" 2>/dev/null || true; xdotool key Return; }
shot 1-welcome
next; shot 2-components
next; shot 3-folder
next; shot 4-settings
kill "$setup_pid" 2>/dev/null || true
