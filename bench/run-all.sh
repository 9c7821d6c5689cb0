#!/usr/bin/env bash
# Builds the benchmarks (Release) and prints every figure beside its goal,
# with the machine's core count. Not a test: figures depend on the machine.
#
#   bench/run-all.sh                       all of them, 60 s of monitoring
#   RS485_BENCH_SECONDS=20 bench/run-all.sh   a shorter monitoring run
#   RS485_BENCH_BUILD=build-x bench/run-all.sh  another build folder (default build-bench)
#   RS485_BENCH_STARTS=201 bench/run-all.sh    more start-ups (default 61, the first one cold)
#   RS485_BENCH_TREND_SECONDS=60 bench/run-all.sh  longer stretches for the trend over a session
#                                              (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/${RS485_BENCH_BUILD:-build-bench}
seconds=${RS485_BENCH_SECONDS:-60}
starts=${RS485_BENCH_STARTS:-61}
trend_seconds=${RS485_BENCH_TREND_SECONDS:-20}

source scripts/lib.sh
bash scripts/install-deps.sh demo >/dev/null
rs485_configure bench -B "$build"
cmake --build "$build" -j "$(nproc)" --target rs485-debugger transmitter-sim rs485-bench-exchange rs485-bench-network rs485-drive \
  rs485-bench-reference rs485ctl rs485-bench-cli rs485-bench-search rs485-bench-bus rs485-bench-batch
have_startup=0
if cmake --build "$build" --target rs485-bench-startup >/dev/null 2>&1; then have_startup=1; fi
bin=$build/bin

rs485_session rs485-bench

# A display of our own, and a runtime folder of our own for the program's
# single-instance lock (so an instance the user has open does not interfere).
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
display=
if command -v Xvfb >/dev/null; then
  # Only the runs that name it use this display.
  own_display=${DISPLAY-}
  rs485_xvfb 1280x1024x24 && display=$DISPLAY
  if [ -n "$own_display" ]; then DISPLAY=$own_display; else unset DISPLAY; fi
fi

echo "=== machine: $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')), $(free -g | awk '/Mem:/ {print $2}') GiB"
echo "=== exchange overhead"
"$bin/rs485-bench-exchange"

echo "=== network port beside libmodbus's Modbus TCP client (loopback)"
"$bin/rs485-bench-network"

echo "=== rs485ctl beside libmodbus"
"$bin/rs485-bench-cli"

echo "=== device search"
"$bin/rs485-bench-search"
echo "=== bus monitor"
"$bin/rs485-bench-bus"

echo "=== batch commissioning"
"$bin/rs485-bench-batch"

echo "=== monitoring: processor time and resident memory"
if [ -n "$display" ]; then
  DISPLAY=$display QT_QPA_PLATFORM=xcb "$bin/rs485-drive" monitor "$seconds"
else
  QT_QPA_PLATFORM=offscreen "$bin/rs485-drive" monitor "$seconds"
fi

drive() {
  if [ -n "$display" ]; then
    DISPLAY=$display QT_QPA_PLATFORM=xcb "$bin/rs485-drive" "$@"
  else
    QT_QPA_PLATFORM=offscreen "$bin/rs485-drive" "$@"
  fi
}

echo "=== monitoring with the traffic and trend windows open (the form alone first, in the same run; a noisy reading)"
drive monitor "$seconds" tools

# The trend's cost must not grow with the session nor with the reading: the
# history holds the minutes of polls given before the windows open.
echo "=== the tool windows over a session: 1, 10 and 60 minutes of polls before, noisy and smooth readings"
for reading in noisy smooth; do
  for minutes in 1 10 60; do
    echo "--- reading $reading, $minutes min into the session"
    drive monitor "$trend_seconds" tools reading=$reading session=$minutes | grep -E "^reading|with the windows|minimal Qt|goal"
  done
done
for args in "reading=noisy session=60 span=60" "reading=step session=10" "reading=failing session=10"; do
  echo "--- $args"
  drive monitor "$trend_seconds" tools $args | grep -E "^reading|with the windows|minimal Qt|goal"
done

# The bus monitor's window: 32 devices polled every second with the table and
# a four-series trend open, at the start of a run and an hour into one, each
# figure beside the polls a second achieved (a round that outlasts its cycle
# would skip slots); without and with the log, at 19200 baud and at 115200.
echo "=== the bus monitor's window (多台监测), 32 devices every second"
drive bus "$trend_seconds"
drive bus "$trend_seconds" log | grep -E "^bus|at 1|at 60|keep up|minimal Qt|goal"
drive bus "$trend_seconds" baud=115200 | grep -E "^bus|at 1|at 60|keep up|minimal Qt|goal"
drive bus "$trend_seconds" baud=115200 log | grep -E "^bus|at 1|at 60|keep up|minimal Qt|goal"

echo "=== start-up"
if [ "$have_startup" = 1 ] && [ -n "$display" ]; then
  mkdir "$work/ports"
  "$bin/transmitter-sim" --port-dir "$work/ports" --com 7 >"$work/sim.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -e "$work/ports/COM7" ] && break; sleep 0.05; done
  RS485_PORT_DIR=$work/ports DISPLAY=$display QT_QPA_PLATFORM=xcb \
    "$bin/rs485-bench-startup" "$bin/rs485-debugger" "$starts" "$bin/rs485-bench-reference"
else
  echo "start-up: skipped (needs Xvfb and libX11 headers)"
fi
