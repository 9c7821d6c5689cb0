#!/usr/bin/env bash
# Cross-builds the whole program for Windows (build-win: the window on a static
# Qt for mingw-w64, rs485-debugger.exe, and every test) and runs the tests under
# Wine through CTest, then the end-to-end run of the real .exe
# (scripts/test-windows-e2e.sh).
#
# Simulated transmitters run natively on pseudo-terminals; Wine sees them
# as COM7 (the tests' shared simulator, RS485_TEST_SIM_COM / RS485_TEST_SIM_DIR)
# and COM12 (the driver tests' port, RS485_TEST_WIN_COM, opened under its long
# name \\.\COM12; the same simulator is also COM8, RS485_TEST_WIN_SHORT_COM, for
# the plain name); a third one, COM13 (RS485_TEST_WIN_PULL_COM), goes away in
# a test; a fourth, COM14 (RS485_TEST_WIN_BUS_COM), plays several transmitters
# on one line for the device search.
#
# Without mingw-w64 or Wine (and no root to install them) it skips with one
# line; under CI=true that is a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/lib.sh
source scripts/wine-env.sh

skip() { rs485_cannot_run "Windows build tests" "$*"; }
stage() { echo "[windows] $1: $2 s"; }

# What the cross build and Wine need; installed when missing and possible.
rs485_install g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix googletest wine wine64 \
  fonts-wqy-microhei fonts-wqy-zenhei fonts-noto-cjk fonts-droid-fallback \
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n qt6-l10n-tools dpkg-dev ||
  skip "the packages above are missing"
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || skip "no mingw-w64 C++ compiler"
command -v wine >/dev/null 2>&1 || skip "no wine command"
[ -f /usr/src/googletest/CMakeLists.txt ] || skip "no GoogleTest sources in /usr/src/googletest"

jobs=${RS485_JOBS:-$(nproc)}

# The static Qt for mingw-w64, built once per machine into the cache.
t0=$SECONDS
RS485_QT_MINGW=$(bash scripts/build-qt-mingw.sh | tail -n 1)
export RS485_QT_MINGW
stage "Qt for mingw-w64" $((SECONDS - t0))

# The simulator runs natively: the one RS485_SIM names, else the native
# build's, brought up to date.
if [ -n "${RS485_SIM:-}" ]; then
  sim=$RS485_SIM
else
  [ -f build/CMakeCache.txt ] || rs485_configure native
  cmake --build build --target transmitter-sim -j "$jobs"
  sim=$root/build/bin/transmitter-sim
fi
[ -x "$sim" ] || { echo "no transmitter-sim at $sim" >&2; exit 1; }

t0=$SECONDS
rs485_configure windows
cmake --build --preset windows -j "$jobs"
stage "cross build" $((SECONDS - t0))

# A Wine prefix of this build's own, without a display.
unset DISPLAY WAYLAND_DISPLAY
wine_prefix "$root/build-win/wineprefix" null

wine_session rs485-win

# start_sim N [ARGS...]: starts a simulator published as COM<N>.
start_sim() {
  local com=$1
  shift
  mkdir -p "$work/ports$com" "$work/control$com"
  "$sim" --port-dir "$work/ports$com" --control-dir "$work/control$com" --com "$com" \
    --log "$work/control$com/sim-COM$com.log" "$@" \
    >"$work/sim$com.out" 2>"$work/sim$com.err" &
  pids+=($!)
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
start_sim 13
# COM14: a bus of several transmitters for the device search
# (tests/win32/search_win32_test.cpp expects these).
# COM15: pulled by the window's fault test.
start_sim 15 --unit 5 --decimals 2 --value 12345
start_sim 14 --device 1@9600n --device 7@19200o --device 3@115200n --device 10@9600o:exception:4
# COM21 and COM22 are no ports: the simulators serve over TCP on 127.0.0.1,
# as an RTU-over-TCP server and as a Modbus TCP gateway (network ports).
start_sim 21 --listen-tcp 0 --value 2500
start_sim 22 --listen-modbus-tcp 0 --value 2500
device7=$(sim_device 7)
device12=$(sim_device 12)
device13=$(sim_device 13)
device14=$(sim_device 14)
device15=$(sim_device 15)
# sim_address N: the address a simulator serving over TCP prints ("COM<N> tcp://...").
sim_address() {
  local com=$1 line=""
  for _ in $(seq 100); do
    line=$(head -n 1 "$work/sim$com.out" 2>/dev/null || true)
    [ -n "$line" ] && break
    sleep 0.1
  done
  case "$line" in
    "COM$com tcp://"* | "COM$com modbus-tcp://"*) echo "${line#* }" ;;
    *)
      echo "transmitter-sim for COM$com (TCP) did not start:" >&2
      cat "$work/sim$com.err" >&2
      return 1
      ;;
  esac
}
RS485_TEST_SIM_TCP=$(sim_address 21)
RS485_TEST_SIM_MODBUS_TCP=$(sim_address 22)
export RS485_TEST_SIM_TCP RS485_TEST_SIM_MODBUS_TCP
echo "Simulators: COM7 = $device7, COM12 and COM8 = $device12, COM13 (to be pulled) = $device13," \
  "COM14 (a bus) = $device14, over TCP $RS485_TEST_SIM_TCP and $RS485_TEST_SIM_MODBUS_TCP"
wine_map_ports "COM7=$device7" "COM12=$device12" "COM8=$device12" "COM13=$device13" \
  "COM14=$device14" "COM15=$device15"
wine_fonts "$work/fonts"
wine_test_faces "$work/faces"

export RS485_TEST_SIM_COM=7
RS485_TEST_SIM_DIR=$(windows_path "$work/control7")
export RS485_TEST_SIM_DIR
export RS485_TEST_WIN_COM=12
export RS485_TEST_WIN_SHORT_COM=8
# The simulator of COM13 is there to go away (a pulled adapter) in one test.
export RS485_TEST_WIN_PULL_COM=13
RS485_TEST_WIN_PULL_DIR=$(windows_path "$work/control13")
export RS485_TEST_WIN_PULL_DIR
export RS485_TEST_WIN_BUS_COM=14
export RS485_TEST_WIN_WINDOW_PULL_COM=15
RS485_TEST_WIN_WINDOW_PULL_DIR=$(windows_path "$work/control15")
export RS485_TEST_WIN_WINDOW_PULL_DIR

# The tests, listed first: each test program lists its own under Wine, tried
# again when that fails (cmake/ListEmulatedTests.cmake). The count lets the
# summary of scripts/run-tests.sh tell how many did not run.
t0=$SECONDS
listed=$(ctest --test-dir build-win -N | sed -n 's/^Total Tests: //p' || true)
echo "[windows] tests to run: ${listed:-0}"
stage "listing the tests under Wine" $((SECONDS - t0))

# Tests that share a simulator hold a resource lock (see tests/*/CMakeLists.txt),
# so the rest can run in parallel. A test that fails runs once more, as in the
# native pass: the summary of scripts/run-tests.sh names it and why it failed.
t0=$SECONDS
status=0
ctest --test-dir build-win --output-on-failure -j "$(( jobs < 8 ? jobs : 8 ))" --timeout 300 \
  --repeat until-pass:2 || status=$?
stage "tests under Wine" $((SECONDS - t0))
rs485_session_end
trap - EXIT

t0=$SECONDS
bash scripts/test-windows-e2e.sh || status=1
stage "end-to-end run under Wine" $((SECONDS - t0))
exit $status
