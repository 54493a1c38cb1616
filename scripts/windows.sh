#!/usr/bin/env bash
# Builds the 32-bit Windows deliverables into build-win32/bin: TrevaliseCommerce.dll, Slipwise.exe,
# poshost.exe, settlements.exe, rmsdemo.exe (and the Windows tests).
#
# Qt for i686-w64-mingw32 is built once from Debian's source package, statically, into a cache
# folder keyed by the Qt version, the configure line, the toolchain file and the patches in
# scripts/qt-patches; later runs reuse it. Options:
#   --qt-only     build (or find) the cached Qt and print its folder
#   --installer   also make build-win32/Trevalise-Setup-<version>.exe
#   --jobs=N      parallel jobs (default: every processor)
# Environment: TREVALISE_QT_CACHE (default ~/.cache/trevalise), TREVALISE_WIN_BUILD (build-win32).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

qt_only=0
installer=0
jobs=$(nproc)
for arg in "$@"; do
  case "$arg" in
    --qt-only) qt_only=1 ;;
    --installer) installer=1 ;;
    --jobs=*) jobs=${arg#--jobs=} ;;
    *) echo "windows.sh: unknown option $arg (--qt-only, --installer, --jobs=N)" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh --windows
# Clones in other folders share compiled objects: ccache takes paths below the tree as relative.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top}

qt_version=6.4.2
triplet=i686-w64-mingw32
cache=${TREVALISE_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/trevalise}
toolchain=$top/cmake/mingw-w64-i686.cmake
build=${TREVALISE_WIN_BUILD:-$top/build-win32}

# One static Qt: the DLL a host loads carries its own Qt, so it needs nothing on PATH and does not
# meet another plug-in's Qt6Core.dll. Schannel for TLS (nothing from OpenSSL ships); SQLite and
# ODBC drivers; no OpenGL, D-Bus, ICU or tablet events (mingw has no wintab.h).
qt_configure=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=OFF
  -DQT_HOST_PATH=/usr
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_static_runtime=ON
  -DFEATURE_schannel=ON -DFEATURE_openssl=OFF
  -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_dbus=OFF -DFEATURE_icu=OFF -DFEATURE_tabletevent=OFF
  -DFEATURE_vulkan=OFF -DFEATURE_zstd=OFF -DFEATURE_brotli=OFF
  -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=OFF -DFEATURE_sql_odbc=ON
  -DFEATURE_sql_psql=OFF -DFEATURE_sql_mysql=OFF -DFEATURE_sql_oci=OFF -DFEATURE_sql_db2=OFF
  -DFEATURE_sql_ibase=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_doubleconversion=OFF
)

qt_key() {
  {
    echo "qt $qt_version $triplet"
    printf '%s\n' "${qt_configure[@]}"
    cat "$toolchain"
    cat scripts/qt-patches/*.patch
  } | sha256sum | cut -c1-12
}
qt_prefix=$cache/qt-$qt_version-$triplet-$(qt_key)

# The dfsg tarball lacks SQLite; Debian's sqlite3 source builds the amalgamation Qt compiles in.
fetch_sources() {
  local src=$1
  mkdir -p "$src"
  (
    cd "$src"
    if [ ! -d qt6-base-$qt_version+dfsg ]; then
      echo "windows.sh: fetching Debian's qt6-base source" >&2
      apt-get source -qq qt6-base="$qt_version*" >/dev/null 2>&1 || apt-get source -qq qt6-base >/dev/null
    fi
    if [ ! -f sqlite-amalgamation/sqlite3.c ]; then
      echo "windows.sh: fetching Debian's sqlite3 source and making its amalgamation" >&2
      rm -rf sqlite3-[0-9]*/
      apt-get source -qq sqlite3 >/dev/null 2>&1
      cd sqlite3-[0-9]*/
      ./configure --quiet >/dev/null
      make -s sqlite3.c >/dev/null
      mkdir -p ../sqlite-amalgamation
      cp sqlite3.c sqlite3.h ../sqlite-amalgamation/
    fi
  )
}

build_qt() {
  local work=$cache/work-$qt_version
  rm -rf "$work/qtbase" "$work/build"
  fetch_sources "$cache/src"
  mkdir -p "$work"
  cp -a "$cache/src/qt6-base-$qt_version+dfsg" "$work/qtbase"
  mkdir -p "$work/qtbase/src/3rdparty/sqlite"
  cp "$cache/src/sqlite-amalgamation/"sqlite3.[ch] "$work/qtbase/src/3rdparty/sqlite/"
  for p in scripts/qt-patches/*.patch; do
    patch -s -p1 -d "$work/qtbase" < "$p"
  done
  local launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  echo "windows.sh: building Qt $qt_version for $triplet into $qt_prefix ($jobs jobs)" >&2
  # Host libraries must not leak into the cross build through pkg-config.
  PKG_CONFIG_LIBDIR=/nonexistent PKG_CONFIG_PATH= \
    cmake -S "$work/qtbase" -B "$work/build" -G Ninja -Wno-dev \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$qt_prefix.partial" \
      "${launcher[@]}" "${qt_configure[@]}" >"$work/configure.log" 2>&1 \
    || { tail -40 "$work/configure.log" >&2; exit 1; }
  cmake --build "$work/build" -j"$jobs" >"$work/build.log" 2>&1 \
    || { grep -m20 -B2 -A10 'error' "$work/build.log" >&2; exit 1; }
  rm -rf "$qt_prefix.partial"
  cmake --install "$work/build" >/dev/null
  # The prefix is complete only once renamed: an interrupted build is never taken for a cache hit.
  mv "$qt_prefix.partial" "$qt_prefix"
  rm -rf "$work"
}

# libzint (Code 128 symbols of the packing list) the same way: Debian's source, static, no PNG or Qt.
zint_version=2.11.1
zint_configure=(-DCMAKE_BUILD_TYPE=Release -DZINT_STATIC=ON -DZINT_USE_PNG=OFF -DZINT_USE_QT=OFF)
zint_key() {
  { echo "zint $zint_version $triplet"; printf '%s\n' "${zint_configure[@]}"; cat "$toolchain"; } \
    | sha256sum | cut -c1-12
}
zint_prefix=$cache/zint-$zint_version-$triplet-$(zint_key)

build_zint() {
  local work=$cache/work-zint
  rm -rf "$work"
  mkdir -p "$cache/src" "$work"
  if [ ! -d "$cache/src/zint-$zint_version" ]; then
    echo "windows.sh: fetching Debian's zint source" >&2
    (cd "$cache/src" && apt-get source -qq zint >/dev/null 2>&1)
  fi
  cmake -S "$cache/src/zint-$zint_version" -B "$work" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" "${zint_configure[@]}" >"$cache/zint-configure.log" 2>&1 \
    || { tail -20 "$cache/zint-configure.log" >&2; exit 1; }
  cmake --build "$work" --target zint-static -j"$jobs" >"$cache/zint-build.log" 2>&1 \
    || { tail -20 "$cache/zint-build.log" >&2; exit 1; }
  rm -rf "$zint_prefix.partial"
  mkdir -p "$zint_prefix.partial/lib" "$zint_prefix.partial/include"
  cp "$work"/backend/libzint-static.a "$zint_prefix.partial/lib/libzint.a"
  cp "$cache/src/zint-$zint_version/backend/zint.h" "$zint_prefix.partial/include/"
  mv "$zint_prefix.partial" "$zint_prefix"
  rm -rf "$work"
}

if [ ! -f "$zint_prefix/lib/libzint.a" ]; then
  build_zint
fi

if [ ! -f "$qt_prefix/lib/cmake/Qt6/Qt6Config.cmake" ]; then
  start=$(date +%s)
  build_qt
  echo "windows.sh: Qt built in $(( $(date +%s) - start )) s" >&2
fi
if [ $qt_only -eq 1 ]; then
  echo "$qt_prefix"
  exit 0
fi

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# A build folder configured against another Qt (a cache key that changed) starts afresh: CMake
# keeps the Qt it found first.
if [ -f "$build/CMakeCache.txt" ] && ! grep -qx "TREVALISE_WIN_QT_PREFIX:INTERNAL=$qt_prefix;$zint_prefix" "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
cmake -S . -B "$build" -G Ninja -Wno-dev \
  -DTREVALISE_WIN_QT_PREFIX:INTERNAL="$qt_prefix;$zint_prefix" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$qt_prefix;$zint_prefix" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$jobs"
if [ $installer -eq 1 ]; then
  cmake --build "$build" --target installer
fi
