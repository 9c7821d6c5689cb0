#!/usr/bin/env bash
# Cross-builds the program for Windows with mingw-w64 (build-win, no window) and
# runs its tests under Wine through CTest. Two simulated transmitters run
# natively on pseudo-terminals; Wine sees them as COM7 (the tests' shared
# simulator, RS485_TEST_SIM_COM / RS485_TEST_SIM_DIR) and COM12 (the driver
# tests' port, RS485_TEST_WIN_COM, opened under its long name \\.\COM12; the
# same simulator is also COM8, RS485_TEST_WIN_SHORT_COM, for the plain name).
#
# Skips with one line when mingw-w64 or Wine cannot be installed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

skip() {
  echo "Windows build tests skipped: $*"
  exit 0
}

have_package() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# What the cross build and Wine need; installed when missing and possible.
packages=(g++-mingw-w64-x86-64 googletest wine wine64)
missing=()
for p in "${packages[@]}"; do have_package "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    skip "missing ${missing[*]} (installing needs root)"
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >/dev/null 2>&1; then
    skip "could not install ${missing[*]}"
  fi
fi
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1 ||
  skip "no mingw-w64 C++ compiler"
command -v wine >/dev/null 2>&1 || skip "no wine command"
[ -f /usr/src/googletest/CMakeLists.txt ] || skip "no GoogleTest sources in /usr/src/googletest"

jobs=${RS485_JOBS:-$(nproc)}

# The simulator runs natively: the one RS485_SIM names, else the native
# build's, brought up to date.
if [ -n "${RS485_SIM:-}" ]; then
  sim=$RS485_SIM
else
  [ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja -DRS485_BUILD_TESTS=ON >/dev/null
  cmake --build build --target transmitter-sim -j "$jobs"
  sim=$root/build/bin/transmitter-sim
fi
[ -x "$sim" ] || { echo "no transmitter-sim at $sim" >&2; exit 1; }

cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRS485_BUILD_UI=OFF -DRS485_BUILD_TOOLS=OFF \
  -DRS485_WARNINGS_AS_ERRORS=ON
cmake --build build-win -j "$jobs"

# A Wine prefix of this build's own, without a display and without the Mono
# and Gecko installers.
export WINEPREFIX=$root/build-win/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/.rs485-ready" ]; then
  echo "Creating the Wine prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  timeout 300 wineboot -i >/dev/null 2>&1 || { echo "wineboot failed" >&2; exit 1; }
  wineserver -w
  touch "$WINEPREFIX/.rs485-ready"
fi

work=$(mktemp -d /tmp/rs485-win.XXXXXX)
sim_pids=()
cleanup() {
  for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${sim_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# start_sim N: starts a simulator published as COM<N>.
start_sim() {
  local com=$1
  mkdir -p "$work/ports$com" "$work/control$com"
  "$sim" --port-dir "$work/ports$com" --control-dir "$work/control$com" --com "$com" \
    --log "$work/control$com/sim-COM$com.log" \
    >"$work/sim$com.out" 2>"$work/sim$com.err" &
  sim_pids+=($!)
}

# sim_device N: the terminal of the simulator of COM<N>, from the line it
# prints once it serves ("COM<N> /dev/pts/5").
sim_device() {
  local com=$1 line=""
  for _ in $(seq 100); do
    line=$(head -n 1 "$work/sim$com.out" 2>/dev/null || true)
    [ -n "$line" ] && break
    sleep 0.1
  done
  case "$line" in
    "COM$com /dev/"*) echo "${line#* }" ;;
    *)
      echo "transmitter-sim for COM$com did not start:" >&2
      cat "$work/sim$com.err" >&2
      return 1
      ;;
  esac
}

start_sim 7
start_sim 12
device7=$(sim_device 7)
device12=$(sim_device 12)
echo "Simulators: COM7 = $device7, COM12 and COM8 = $device12"

# Map Wine's ports to the simulators' terminals. Earlier runs' links are
# dropped first: they would point at terminals that are someone else's now.
wineserver -k 2>/dev/null || true
rm -f "$WINEPREFIX"/dosdevices/com[0-9]*
wine reg delete 'HKLM\Software\Wine\Ports' /f >/dev/null 2>&1 || true
wine reg add 'HKLM\Software\Wine\Ports' /v COM7 /d "$device7" /f >/dev/null
wine reg add 'HKLM\Software\Wine\Ports' /v COM12 /d "$device12" /f >/dev/null
wine reg add 'HKLM\Software\Wine\Ports' /v COM8 /d "$device12" /f >/dev/null
wineserver -k
wineserver -w
# One server for the whole run: without it every test process would start
# Wine's server and services anew (seconds each instead of a tenth).
wineserver -p >/dev/null 2>&1  # it dumps its objects to stderr when killed
# Start Wine's background services now, with their output going nowhere: a
# service started by the first test would hold the test's output pipe open and
# CTest would wait for it until its time-out.
wine cmd /c exit >/dev/null 2>&1 </dev/null

# The control directory as the Windows side sees it (drive Z: is /).
windows_path() { local p=$1; echo "Z:${p//\//\\}"; }
export RS485_TEST_SIM_COM=7
RS485_TEST_SIM_DIR=$(windows_path "$work/control7")
export RS485_TEST_SIM_DIR
export RS485_TEST_WIN_COM=12
export RS485_TEST_WIN_SHORT_COM=8

# Tests that share a simulator hold a resource lock (see tests/*/CMakeLists.txt),
# so the rest can run in parallel.
ctest --test-dir build-win --output-on-failure -j "$(( jobs < 8 ? jobs : 8 ))" --timeout 120
