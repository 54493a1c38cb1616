#!/usr/bin/env bash
# Builds the Debian package from a build tree (or installs into a temporary prefix where dpkg-deb is
# missing), unpacks it into a temporary root, checks that every file sits in its usual place, and builds
# and runs a small C host against the installed header, pkg-config file and CMake package.
# Usage: test-package.sh BUILD_DIR HOST_SOURCE SANITIZE(ON|OFF)
set -euo pipefail
build_dir=$1
host_source=$2
sanitize=$3

if [ "$sanitize" = ON ]; then
  # The library then needs the sanitizer runtime loaded first, which a plain C host does not do.
  echo "SKIP: the package test needs a build without sanitizers (plain C host against an instrumented library)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

root=$work/root
if command -v dpkg-deb >/dev/null; then
  (cd "$build_dir" && cpack -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack -G DEB"; }
  debs=("$work"/pkg/*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, found: ${debs[*]}"
  deb=${debs[0]}
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  for needed in libc6 libqt6core6 libqt6widgets6 libssl3 libqt6sql6-sqlite; do
    [[ "$depends" == *"$needed"* ]] || fail "the package does not declare $needed"
  done
  dpkg-deb -x "$deb" "$root"
  # Nothing may land outside /usr.
  outside=$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
  [ -z "$outside" ] || fail "files outside /usr: $outside"
else
  echo "dpkg-deb not found: checking cmake --install into a temporary prefix instead"
  cmake --install "$build_dir" --prefix "$root/usr" >/dev/null
fi
prefix=$root/usr

for program in Slipwise poshost webstore rmsdemo settlements; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
done
[ -f "$prefix/share/trevalise/rms-plugins/a4-picklist.rav" ] || fail "the packing-list template is not in the data folder"
[ -f "$prefix/share/trevalise/rms-plugins/settlements.rav" ] || fail "the settlements report template is not in the data folder"
[ -f "$prefix/include/TrevaliseCommerce.h" ] || fail "the public header is not installed"
unexpected=$(cd "$prefix/bin" && ls | grep -v -x -e Slipwise -e poshost -e webstore -e rmsdemo -e settlements || true)
[ -z "$unexpected" ] || fail "bin/ holds more than the programs and tools: $unexpected"

pc=$(find "$prefix" -name trevalisecommerce.pc)
[ -n "$pc" ] || fail "no trevalisecommerce.pc installed"
pcdir=$(dirname "$pc")
pkgconf() { PKG_CONFIG_PATH=$pcdir PKG_CONFIG_LIBDIR=$pcdir pkg-config "$@" trevalisecommerce; }
libdir=$(pkgconf --variable=libdir)
[ -f "$libdir/libTrevaliseCommerce.so" ] || fail "pkg-config's libdir $libdir holds no libTrevaliseCommerce.so"

# The host runs with a home of its own: whatever the library writes stays in the temporary folder.
run_host() {
  HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config XDG_CACHE_HOME=$work/home/cache \
    LD_LIBRARY_PATH=$libdir QT_QPA_PLATFORM=offscreen "$1"
}
mkdir -p "$work/home"

# shellcheck disable=SC2046 # the flags are meant to split
cc -std=c11 -Wall -Wextra -Werror "$host_source" $(pkgconf --cflags --libs) -o "$work/host-pkgconfig"
ldd_line=$(LD_LIBRARY_PATH=$libdir ldd "$work/host-pkgconfig" | grep libTrevaliseCommerce || true)
[[ "$ldd_line" == *"$root"* ]] || fail "the host does not load the unpacked library: $ldd_line"
run_host "$work/host-pkgconfig" || fail "the host built with pkg-config failed"

# The same host through find_package(TrevaliseCommerce).
mkdir -p "$work/cmake-host"
cat >"$work/cmake-host/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.22)
project(host C)
find_package(TrevaliseCommerce REQUIRED)
add_executable(host "$host_source")
target_link_libraries(host PRIVATE TrevaliseCommerce::TrevaliseCommerce)
CMAKE
cmake -S "$work/cmake-host" -B "$work/cmake-host/build" -DCMAKE_PREFIX_PATH="$prefix" >"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log"; fail "find_package(TrevaliseCommerce) against the unpacked package"; }
cmake --build "$work/cmake-host/build" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "building the CMake host"; }
run_host "$work/cmake-host/build/host" || fail "the host built with find_package failed"
# The installed Slipwise prints a packing list with the template from its data folder: no registry
# entry names an installation folder, so the default folder, found from the program, is the one used.
mkdir -p "$work/registry" "$work/home/runtime"
chmod 700 "$work/home/runtime"
"$prefix/bin/rmsdemo" --out "$work/rms.db" >/dev/null || fail "the installed rmsdemo could not write the demo database"
printf 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Trevalise Limited\\Qel Sync]\n"Database"="Provider=SQLite;Data Source=%s"\n' \
  "$work/rms.db" >"$work/registry/user.reg"
chmod 600 "$work/registry/user.reg"
TREVALISE_REGISTRY_DIR=$work/registry HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data \
  XDG_RUNTIME_DIR=$work/home/runtime QT_QPA_PLATFORM=offscreen "$prefix/bin/Slipwise" 1001 -pdf="$work/packing-list.pdf" ||
  fail "the installed Slipwise could not print order 1001"
[ "$(head -c 5 "$work/packing-list.pdf")" = "%PDF-" ] || fail "the installed Slipwise wrote no PDF"
# The installed settlements tool reaches the same stored connection and prints with its installed template.
TREVALISE_REGISTRY_DIR=$work/registry HOME=$work/home XDG_RUNTIME_DIR=$work/home/runtime QT_QPA_PLATFORM=offscreen \
  "$prefix/bin/settlements" report --pdf="$work/settlements.pdf" || fail "the installed settlements could not print the day"
[ "$(head -c 5 "$work/settlements.pdf")" = "%PDF-" ] || fail "the installed settlements wrote no PDF"

echo "PASS: package installs under /usr; C hosts built with pkg-config and find_package run against it; Slipwise and settlements print with their installed templates"
