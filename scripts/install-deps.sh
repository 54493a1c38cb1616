#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, only when some are missing.
# Idempotent and quiet when everything is there; runs as root without sudo.
# With --windows also what the 32-bit Windows build and its tests under Wine need: the posix-thread
# mingw-w64 cross compiler, Debian's source of Qt and SQLite (deb-src added to the apt sources),
# Wine for i386, NSIS, and xwd, netpbm and xdotool to picture the setup program's pages.
# With --bench also the npm packages of the benchmarks (pdfmake 0.2 for bench/pdfmake, from its
# package-lock.json, with the machine's Node.js and npm).
set -euo pipefail
windows=0
bench=0
for arg in "$@"; do
  case "$arg" in
    --windows) windows=1 ;;
    --bench) bench=1 ;;
  esac
done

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

windows_packages=(
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
  libz-mingw-w64-dev wine wine32 ninja-build dpkg-dev nsis
  x11-apps netpbm xdotool
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

if [ $windows -eq 1 ]; then
  packages+=("${windows_packages[@]}")
  # wine32 is an i386 package.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "install-deps: adding the i386 architecture" >&2
    $SUDO dpkg --add-architecture i386
    need_update=1
  fi
  # Qt for Windows is built from Debian's own source package.
  src=/etc/apt/sources.list.d/trevalise-deb-src.sources
  if [ ! -f "$src" ] && ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "install-deps: adding Debian's source packages to the apt sources" >&2
    sed -n '/^Types: deb$/,/^$/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null \
      | sed 's/^Types: deb$/Types: deb-src/' | $SUDO tee "$src" >/dev/null
    if [ ! -s "$src" ]; then
      printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        | $SUDO tee "$src" >/dev/null
    fi
    need_update=1
  fi
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -ne 0 ] || [ "${need_update:-0}" -eq 1 ]; then
  $SUDO apt-get update -qq >/dev/null
fi
if [ ${#missing[@]} -ne 0 ]; then
  echo "install-deps: installing ${missing[*]}" >&2
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A locale with a decimal comma, for the tests of a till that writes and reads "3,39".
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "install-deps: generating the de_DE.UTF-8 locale" >&2
  $SUDO localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
fi

# pdfmake for the bulk benchmark's comparison.
top=$(cd "$(dirname "$0")/.." && pwd)
if [ $bench -eq 1 ] && [ ! -d "$top/bench/pdfmake/node_modules/pdfmake" ]; then
  echo "install-deps: installing pdfmake for bench/pdfmake" >&2
  npm ci --prefix "$top/bench/pdfmake" --no-audit --no-fund --loglevel=error >/dev/null
fi
