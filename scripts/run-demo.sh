#!/usr/bin/env bash
# Installs what is missing, builds the program and the simulated transmitter,
# publishes the simulator's virtual serial port as COM3 and starts the window
# against it. Without a display (no DISPLAY/WAYLAND_DISPLAY) the window runs on
# a virtual X display and a screenshot is saved to /tmp/rs485-demo.png.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh demo

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRS485_BUILD_TESTS=OFF >/dev/null
cmake --build build --target rs485-debugger transmitter-sim

port_dir=$(mktemp -d "${TMPDIR:-/tmp}/rs485-ports.XXXXXX")
sim_out="$port_dir/sim.out"
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$port_dir"
}
trap cleanup EXIT

build/bin/transmitter-sim --port-dir "$port_dir" --com 3 >"$sim_out" &
sim_pid=$!
for _ in $(seq 50); do
  [ -s "$sim_out" ] && break
  sleep 0.1
done
echo "Simulated transmitter: $(head -n 1 "$sim_out") (slave address 1, 9600 baud, no parity)"
echo "In the window: COM3, 9600, 无校验, address 1 → 打开串口, then 开始监测."

export RS485_PORT_DIR="$port_dir"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  build/bin/rs485-debugger
else
  echo "No display found: running on a virtual X display; screenshot in /tmp/rs485-demo.png after 5 s."
  xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    build/bin/rs485-debugger & app=$!
    sleep 5
    import -window root /tmp/rs485-demo.png 2>/dev/null || true
    wait $app' 
fi
