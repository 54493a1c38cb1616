#!/usr/bin/env bash
# The layers below gui/ link no Qt Widgets: a program built only on them must not need the library.
#   check-no-widgets.sh BINARY...
set -euo pipefail
status=0
for binary in "$@"; do
  if readelf -d "$binary" | grep -q 'NEEDED.*libQt6Widgets'; then
    echo "$(basename "$binary") needs Qt Widgets" >&2
    status=1
  elif ! readelf -d "$binary" | grep -q 'NEEDED.*libQt6Core'; then
    # Guards the check itself: a binary readelf cannot read is no evidence.
    echo "$(basename "$binary"): no Qt Core among its libraries, cannot judge" >&2
    status=1
  fi
done
exit "$status"
