#!/usr/bin/env bash
# Installs the Debian packages the project needs that are not there yet.
#   install-deps.sh demo   what building and running the program needs
#   install-deps.sh test   that, plus what every test needs
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

purpose=${1:-demo}

packages=(cmake ninja-build g++ pkg-config libmodbus-dev qt6-base-dev qt6-translations-l10n qt6-l10n-tools
          fonts-wqy-zenhei libcli11-dev nlohmann-json3-dev help2man
          libgl-dev xvfb xauth imagemagick xdotool)
if [ "$purpose" = test ]; then
  packages+=(googletest libgtest-dev libgmock-dev clang clang-format libclang-rt-14-dev locales
             # every face the window names to stand in for 宋体 (tests/ui/frmuser_looks_test.cpp)
             fonts-noto-cjk fonts-droid-fallback
             # the Windows build and its tests under Wine
             g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix qt6-base-dev-tools dpkg-dev
             wine wine64 fonts-wqy-microhei
             # the records' PDFs as pictures for the documentation (scripts/pictures.sh)
             poppler-utils)
fi

rs485_install "${packages[@]}" || exit 1

# Comma-decimal locales, for the test that readings do not follow the locale
# (tests/core/presentation_test.cpp; without them it skips, and fails under CI).
if [ "$purpose" = test ] && [ "$(id -u)" -eq 0 ]; then
  for name in de_DE fr_FR; do
    locale -a 2>/dev/null | grep -qi "^$name\.utf-\?8$" && continue
    localedef -i "$name" -f UTF-8 "$name.UTF-8" || echo "$name.UTF-8 not generated; the locale test will skip"
  done
fi
