#!/usr/bin/env bash
# Runs a web order end to end on the embedded default: builds, makes a throw-away CA, writes a demo
# registry (settings, debug levels), creates the demo database, starts the local web store, then
# drives the library through poshost as a POS host would (tax lookup, capture of payment and tax,
# a refund), prints each result and the web store's journal, prints a packing list to PDF and ends
# with the day's settlements report.
# Windows appear for real when a display is there, offscreen otherwise; no step needs a click.
#
# With --windows the same demo runs the 32-bit Windows programs under Wine (scripts/windows.sh
# builds them): poshost.exe loads TrevaliseCommerce.dll, the settings are in the Wine registry of a
# private prefix under demo-out, and the Linux web store serves (Wine cannot serve TLS).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

windows=0
case "${1:-}" in
  "") ;;
  --windows) windows=1 ;;
  *) echo "demo.sh: unknown option $1 (--windows)" >&2; exit 2 ;;
esac

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build -j2 >/dev/null
if [ $windows -eq 1 ]; then
  scripts/windows.sh >/dev/null
fi

out="$top/demo-out"
rm -rf "$out"
mkdir -p "$out/registry" "$out/desktop" "$out/xdg"
bin="$top/build/bin"

# Without a display the windows are offscreen where nobody can answer a prompt: should a step fail,
# the library answers Cancel itself (and logs it) instead of waiting for ever. Wine has no offscreen
# windows: it gets a private X display instead.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  export TREVALISE_PROMPT_ANSWER=cancel
  if [ $windows -eq 1 ]; then
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$out/display" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 100); do [ -s "$out/display" ] && break; sleep 0.1; done
    export DISPLAY=":$(head -n1 "$out/display")"
  else
    export QT_QPA_PLATFORM=offscreen
  fi
fi

# Paths as the programs see them, and how they are started: Wine maps / to drive Z:.
if [ $windows -eq 1 ]; then
  export TREVALISE_WINEPREFIX="$out/wine"
  path_for() { printf 'Z:%s' "${1//\//\\}"; }
  programs="$top/build-win32/bin"
  run() { local program=$1; shift; "$top/scripts/wine-run.sh" "$top/build-win32/bin/$program.exe" "$@"; }
  desktop="$out/wine/home"
else
  path_for() { printf '%s' "$1"; }
  programs="$bin"
  run() { local program=$1; shift; "$bin/$program" "$@"; }
  desktop="$out/desktop"
fi

say() { printf '\n== %s\n' "$*"; }

say "Test CA and web store certificate"
tests/fixtures/make-test-ca.sh "$out/ca"

salt="DemoSalt-2026"          # 13 characters, shared with the web store
iv="DemoSegmentIV-16"         # 16 characters, shared with the web store

say "Starting the local web store"
"$bin/webstore" --port 0 --cert "$out/ca/server.pem" --key "$out/ca/server.key" --salt "$salt" \
  --tax-rate 0.2 --journal "$out/journal.jsonl" >"$out/webstore.out" 2>"$out/webstore.err" &
store_pid=$!
cleanup() {
  kill -TERM "$store_pid" 2>/dev/null || true
  if [ $windows -eq 1 ] && [ -f "$out/wine/trevalise-env" ]; then
    (. "$out/wine/trevalise-env" && wineserver -k) 2>/dev/null || true
  fi
  if [ -n "${xvfb_pid:-}" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$out/webstore.out" | head -n1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "the web store did not start:" >&2; cat "$out/webstore.err" >&2; exit 1; }
echo "web store on https://127.0.0.1:$port/"

# A text as a value in a .reg file: backslashes doubled.
reg_text() { printf '%s' "${1//\\/\\\\}"; }

# The orders live under the store domain example.test, so their URLs already name the store path
# on the secure host and reach the local store unchanged.
cat >"$out/registry/machine.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\Trevalise Limited\\Commerce]
"StoreDomain"="example.test"
"DigestSalt"="$salt"
"SecureBaseURL"="https://127.0.0.1:$port/"
"InternalDomainSuffix"=".internal.example"
"SegmentIV"="$iv"
"WebAddress"="www.trevalise.example"
"ExtraCACertificates"="$(reg_text "$(path_for "$out/ca/ca.pem")")"

[HKEY_LOCAL_MACHINE\\Software\\Trevalise Limited\\Debug]
"VYNLib"=dword:00000001
"CSF10"=dword:00001538

[HKEY_LOCAL_MACHINE\\Software\\Trevalise Limited\\AppDirs]
"VYNInstallDir"="$(reg_text "$(path_for "$programs")")"
REG
conn="Provider=SQLite;Data Source=$(path_for "$out/rms.db")"
cat >"$out/registry/user.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\Trevalise Limited\\Qel Sync]
"Database"="$(reg_text "$conn")"
REG
chmod 600 "$out/registry/user.reg"
printf 'XDG_DESKTOP_DIR="%s"\n' "$out/desktop" >"$out/xdg/user-dirs.dirs"
# The user's data and configuration folders go under demo-out too, so every demo run starts from a
# clean till (the settlement ledger lives in the demo database, made afresh below).
export TREVALISE_REGISTRY_DIR="$out/registry" XDG_CONFIG_HOME="$out/xdg" XDG_DATA_HOME="$out/data"
if [ $windows -eq 1 ]; then
  # On Windows the same values go into the registry of the demo's Wine prefix.
  say "Settings into the Wine registry ($out/wine)"
  for hive in machine user; do
    "$top/scripts/wine-run.sh" regedit /S "$(path_for "$out/registry/$hive.reg")"
  done
  "$top/scripts/wine-run.sh" reg query 'HKLM\Software\Trevalise Limited\Commerce'
fi

say "Demo RMS database"
run rmsdemo --out "$(path_for "$out/rms.db")" --iv "$iv" --domain demo.example.test \
  --store-url "https://127.0.0.1:$port/demo.example.test/store/go/payment-settle/"
run rmsdemo --list --out "$(path_for "$out/rms.db")" --iv "$iv" | cut -c1-110

order1001=(--connection "$conn" --reference "WEBSTORE2026121401001-Order #1001" --shipping 4.95
  --item "TEA-EB-250|1|2|4.5|English Breakfast Tea 250g|1"
  --item "MUG-STN-WHT|2|1|7.95|Stoneware Mug, White|1"
  --item "WEB-9999|9999|1|6|Discontinued Tea Cosy|1")

say "Order 1001: tax lookup (the web store's tax provider)"
run poshost "${order1001[@]}" lookup

say "Order 1002: tax lookup of an order whose tax the store does not calculate (-2)"
run poshost --connection "$conn" --reference "WEBSTORE2026121401002-Order #1002" \
  --item "BSC-SHB-300|4|2|3.25|Shortbread Biscuits 300g|0" lookup

say "Order 1001: capture of the card payment, then of the tax"
run poshost "${order1001[@]}" --tendered 27.90 settlev2 capture

say "Order 1001 again, as a host retrying: the settlement ledger knows both were accepted, nothing is sent twice"
run poshost "${order1001[@]}" --tendered 27.90 settlev2 capture

say "Order 1006: refund of the card payment, then of the tax"
run poshost --connection "$conn" --reference "WEBSTORE2026121401006-Order #1006" \
  --item "KTL-ELC-17|3|1|29.99|Electric Kettle 1.7 l|1" --tendered -29.99 settlev2 refund

say "What the web store received"
if command -v python3 >/dev/null; then
  python3 - "$out/journal.jsonl" <<'PY'
import json, sys
for n, line in enumerate(open(sys.argv[1]), 1):
    r = json.loads(line)
    p = {}
    for pair in r.get("parameters") or []:
        p.setdefault(pair["name"], pair["value"])
    kind = p.get("requesttype", "payment " + ("refund" if p.get("ordertotal", "").startswith("-") else "capture"))
    print(f"{n}. {r.get('path')}  {kind}  ref={p.get('referencenumber')}"
          f"  ordertotal={p.get('ordertotal', '-')}  digest={r.get('digest')}  status={r.get('status')}")
PY
else
  wc -l "$out/journal.jsonl"
fi

if [ -x "$bin/Slipwise" ]; then
  say "Packing list of order 1001"
  run Slipwise 1001 -pdf="$(path_for "$out/packing-list-1001.pdf")"
  echo "written: $out/packing-list-1001.pdf"
fi

say "Debug log (first lines of $desktop/VYNLib.log)"
head -n 12 "$desktop/VYNLib.log" 2>/dev/null || echo "(no log written)"

say "The day's settlements, from the ledger the settles above wrote"
# Exit status 1 only says that an attempt of the day is open (sent, and no answer came).
run settlements --db "$conn" report --pdf="$(path_for "$out/settlements.pdf")" || [ $? -eq 1 ]
echo "written: $out/settlements.pdf"
run settlements --db "$conn" report || [ $? -eq 1 ]

cleanup
wait $store_pid 2>/dev/null || true
trap - EXIT
say "Done. Everything the demo made is in $out"
