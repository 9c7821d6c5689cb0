#!/usr/bin/env bash
# Builds the Windows program on Linux and packs it for users:
#   dist/rs485-debugger-<version>-windows-x86_64.zip
# holding rs485-debugger.exe (one statically linked, stripped file: no Qt or
# compiler DLLs beside it), rs485ctl.exe, a short readme and the licence.
# The first run on a machine builds the static Qt for mingw-w64 (see
# scripts/build-qt-mingw.sh); later runs reuse it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

source scripts/lib.sh

rs485_install g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix cmake ninja-build zip \
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n qt6-l10n-tools libcli11-dev \
  nlohmann-json3-dev googletest || exit 1

RS485_QT_MINGW=$(bash scripts/build-qt-mingw.sh | tail -n 1)
export RS485_QT_MINGW
# The preset of scripts/test-windows.sh (build-win), so a tested build is the one packed.
rs485_configure windows
cmake --build build-win -j "$(nproc)" --target rs485-debugger rs485ctl

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-win/CMakeCache.txt)
name=rs485-debugger-$version-windows-x86_64
stage=$(mktemp -d /tmp/rs485-dist.XXXXXX)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$name"
cp build-win/bin/rs485-debugger.exe build-win/bin/rs485ctl.exe "$stage/$name/"
x86_64-w64-mingw32-strip "$stage/$name/"*.exe
# Windows users read text files in Notepad: CRLF line ends.
sed 's/$/\r/' LICENSE >"$stage/$name/LICENSE.txt"
{ printf '\xEF\xBB\xBF'; sed "s/@VERSION@/$version/; s/\$/\r/" packaging/windows-readme.txt; } >"$stage/$name/README.txt"  # UTF-8, marked for Notepad

# Refuse to pack an .exe that needs DLLs a Windows machine does not have.
for exe in "$stage/$name/"*.exe; do
  extra=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' |
          grep -i -E '^(qt6|libstdc|libgcc|libwinpthread)' || true)
  [ -z "$extra" ] || { echo "$(basename "$exe") needs $extra" >&2; exit 1; }
done

mkdir -p dist
rm -f "dist/$name.zip"
(cd "$stage" && zip -q -9 -r "$root/dist/$name.zip" "$name")
echo "rs485-debugger.exe: $(stat -c %s "$stage/$name/rs485-debugger.exe") bytes, rs485ctl.exe: $(stat -c %s "$stage/$name/rs485ctl.exe") bytes"
echo "dist/$name.zip: $(stat -c %s "dist/$name.zip") bytes"
