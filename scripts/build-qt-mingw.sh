#!/usr/bin/env bash
# Builds a static Qt 6 (qtbase: Core, Gui, Widgets, Test; the windows and
# offscreen platform plugins) for x86_64-w64-mingw32 from Debian's own qt6-base
# source, the same version as the host's Qt, whose moc, rcc and uic it uses.
# Qt's bundled zlib, pcre2, libpng, freetype and harfbuzz are built in, so
# nothing of the Linux side is linked.
#
# The result is installed into a cache folder outside the clone, keyed by the
# Qt version and the options below, and reused when it is there:
#   ${RS485_CACHE_DIR:-~/.cache/rs485-debugger}/qt-<version>-mingw64-static-<key>
# The script prints that folder on its last line; its
#   lib/cmake/Qt6/qt.toolchain.cmake
# is the toolchain file for the program's own cross build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/lib.sh

say() { echo "[qt-mingw] $*" >&2; }

# Only the folder goes to standard output (its last line).
rs485_install qt6-base-dev qt6-base-dev-tools g++-mingw-w64-x86-64-posix \
  gcc-mingw-w64-x86-64-posix cmake ninja-build dpkg-dev xz-utils >&2 || exit 1

version=$(dpkg-query -W -f='${Version}' qt6-base-dev)   # e.g. 6.4.2+dfsg-10
upstream=${version%%+*}
upstream=${upstream%%-*}

# Every option that changes the result goes into the cache key.
options=(
  -DBUILD_SHARED_LIBS=OFF
  -DCMAKE_BUILD_TYPE=Release
  -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF
  -DFEATURE_network=OFF
  -DFEATURE_sql=OFF
  -DFEATURE_xml=OFF
  -DFEATURE_dbus=OFF
  -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF
  -DFEATURE_testlib=ON
  -DFEATURE_opengl=OFF
  -DFEATURE_dynamicgl=OFF
  -DFEATURE_vulkan=OFF
  -DFEATURE_direct2d=OFF
  -DFEATURE_directwrite3=OFF
  -DFEATURE_tabletevent=OFF
  -DFEATURE_zstd=OFF
  -DFEATURE_jpeg=OFF
  -DFEATURE_gif=OFF
  -DFEATURE_freetype=ON
  -DFEATURE_system_zlib=OFF
  -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_png=OFF
  -DFEATURE_system_freetype=OFF
  -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_icu=OFF
  -DFEATURE_glib=OFF
  -DFEATURE_sql_sqlite=OFF
)
key=$(printf '%s\n' "$version" "${options[@]}" | sha256sum | cut -c1-12)
cache=${RS485_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/rs485-debugger}
prefix=$cache/qt-$upstream-mingw64-static-$key

if [ -f "$prefix/.complete" ]; then
  say "reusing $prefix"
  echo "$prefix"
  exit 0
fi

start=$SECONDS
work=$cache/qt-build-$key
rm -rf "$work" "$prefix"
mkdir -p "$work"

# Debian's source package of the host's Qt version. apt-get source needs a
# deb-src entry for the same mirror and suites as the deb entries.
if ! (cd "$work" && apt-get source -qq --download-only "qt6-base=$version" >/dev/null 2>&1); then
  [ "$(id -u)" -eq 0 ] || { say "apt-get source qt6-base failed and adding deb-src needs root"; exit 1; }
  list=/etc/apt/sources.list.d/rs485-deb-src.sources
  if [ ! -f "$list" ]; then
    say "adding deb-src entries in $list"
    # The deb822 entries of the system, as deb-src.
    for f in /etc/apt/sources.list.d/*.sources; do
      [ "$f" = "$list" ] && continue
      awk 'BEGIN{RS=""; ORS="\n\n"} /Types:[^\n]*deb/ && /debian/ {sub(/Types:[^\n]*/, "Types: deb-src"); print}' "$f"
    done >"$list"
    # One-line entries too.
    if [ -f /etc/apt/sources.list ]; then
      sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list >/etc/apt/sources.list.d/rs485-deb-src.list
    fi
  fi
  apt-get update -qq >&2
  (cd "$work" && apt-get source -qq --download-only "qt6-base=$version" >&2)
fi
(cd "$work" && dpkg-source -x --skip-patches qt6-base_*.dsc src >/dev/null)

# Debian's patches fix security issues; take them, except the one that forces
# the shared libzstd (zstd is off here anyway).
(cd "$work/src" && while read -r patch; do
  case "$patch" in '' | '#'*) continue ;; force_shared_libzstd.patch) continue ;; esac
  patch -p1 -s <"debian/patches/$patch"
done <debian/patches/series)

say "configuring Qt $upstream for x86_64-w64-mingw32 (static) into $prefix"
cat >"$work/mingw.cmake" <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
t0=$SECONDS
cmake -S "$work/src" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$work/mingw.cmake" \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  "${options[@]}" >"$work/configure.log" 2>&1 || { tail -40 "$work/configure.log" >&2; exit 1; }
say "configured in $((SECONDS - t0)) s"

t0=$SECONDS
cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1 || { grep -B2 -A10 -m3 'error' "$work/build.log" >&2; exit 1; }
say "built in $((SECONDS - t0)) s"
cmake --install "$work/build" >"$work/install.log" 2>&1 || { tail -20 "$work/install.log" >&2; exit 1; }

# The toolchain file of the install refers to the one used here: keep a copy
# beside the install, so the build folder can go.
cp "$work/mingw.cmake" "$prefix/mingw.cmake"
sed -i "s|$work/mingw.cmake|$prefix/mingw.cmake|g" "$prefix/lib/cmake/Qt6/qt.toolchain.cmake"
rm -rf "$work"
touch "$prefix/.complete"
say "Qt for mingw-w64 ready in $((SECONDS - start)) s: $prefix ($(du -sh "$prefix" | cut -f1))"
echo "$prefix"
