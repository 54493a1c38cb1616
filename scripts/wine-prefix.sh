#!/usr/bin/env bash
# Makes a private 32-bit Wine prefix for the project's Windows tests and demo, once:
#   scripts/wine-prefix.sh PREFIX
# The prefix gets a home of its own (PREFIX/home), so the shell folders Wine links into the Unix
# home (Desktop, Documents) stay inside it, and a file PREFIX/trevalise-env that scripts source to
# run programs there. Nothing of the machine's own Wine setup or home is read or written.
set -euo pipefail
prefix=${1:?usage: wine-prefix.sh PREFIX}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
env_file=$prefix/trevalise-env
if [ ! -f "$env_file" ]; then
  command -v wine >/dev/null || { echo "wine-prefix.sh: wine is not installed (scripts/install-deps.sh --windows)" >&2; exit 1; }
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -f "$env_file" ]; then
    mkdir -p "$prefix/home" "$prefix/tmp"
    cat >"$env_file.partial" <<ENV
export WINEPREFIX="$prefix/root" WINEARCH=win32 WINEDEBUG=\${WINEDEBUG:--all}
export HOME="$prefix/home" XDG_CONFIG_HOME="$prefix/home/.config" XDG_DATA_HOME="$prefix/home/.local/share"
export TMPDIR="$prefix/tmp"
# No browser engines to download, no menu entries or file associations in the (private) home.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
ENV
    # shellcheck source=/dev/null
    . "$env_file.partial"
    wineboot -i >/dev/null 2>&1
    wineserver -w
    mv "$env_file.partial" "$env_file"
  fi
fi
