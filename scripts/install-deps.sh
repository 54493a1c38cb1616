#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, only when some are missing.
# Idempotent and quiet when everything is there; runs as root without sudo.
set -euo pipefail

packages=(
  build-essential cmake pkg-config dpkg-dev file
  qt6-base-dev libqt6sql6-sqlite libqt6sql6-odbc libgl-dev
  libssl-dev openssl zlib1g-dev
  unixodbc-dev tdsodbc
  fonts-dejavu-core
  xvfb xauth poppler-utils
  gcc-multilib g++-multilib g++-mingw-w64-i686
  sqlite3 ccache
  locales
  clang libclang-rt-14-dev clang-tidy clang-format
  cups-daemon cups-client cups-ipp-utils cups-filters
  libzint-dev zbar-tools
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -ne 0 ]; then
  echo "install-deps: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq >/dev/null
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A locale with a decimal comma, for the tests of a till that writes and reads "3,39".
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "install-deps: generating the de_DE.UTF-8 locale" >&2
  $SUDO localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
fi
