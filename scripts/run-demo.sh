#!/usr/bin/env bash
# Installs what is missing, builds the program and the simulated transmitter,
# publishes the simulator's virtual serial port as COM3 and starts the window
# against it.
#
# With a display (DISPLAY or WAYLAND_DISPLAY set) the window opens there and
# the script ends when the window is closed.
#
# Without one, the window runs on a virtual X display of its own: the script
# clicks 打开串口 and 开始监测, waits until the simulator has answered a poll,
# saves a picture of the window as build/demo/rs485-demo-<date>-<time>.png,
# prints its path, closes the window and ends. It fails (and still saves the
# picture, of the whole virtual screen) when the port did not open or no poll
# was answered.
#
#   RS485_DEMO_BIN=DIR       take rs485-debugger and transmitter-sim from DIR
#                            as they are: nothing is installed or built
#   RS485_DEMO_PICTURES=DIR  where the picture goes (default build/demo)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source scripts/lib.sh

if [ -n "${RS485_DEMO_BIN:-}" ]; then
  bin=$RS485_DEMO_BIN
else
  bash scripts/install-deps.sh demo
  # A build folder that exists keeps its configuration (the test command's,
  # for one); a new one is the preset "native" without the tests.
  if [ ! -f build/CMakeCache.txt ]; then
    rs485_configure native -DRS485_BUILD_TESTS=OFF
  fi
  cmake --build build --target rs485-debugger transmitter-sim
  bin=$root/build/bin
fi
pictures=${RS485_DEMO_PICTURES:-$root/build/demo}

rs485_session rs485-demo
mkdir "$work/ports" "$work/control"

"$bin/transmitter-sim" --port-dir "$work/ports" --control-dir "$work/control" --com 3 \
  >"$work/sim.out" &
pids+=($!)
for _ in $(seq 50); do
  [ -s "$work/sim.out" ] && break
  sleep 0.1
done
sim_line=$(head -n 1 "$work/sim.out")
case "$sim_line" in
  "COM3 /dev/"*) ;;
  *) echo "run-demo: the simulated transmitter did not start" >&2; exit 1 ;;
esac
sim_device=${sim_line#* }
echo "Simulated transmitter: $sim_line (slave address 1, 9600 baud, no parity)"

export RS485_PORT_DIR="$work/ports"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "In the window: COM3, 9600, 无校验, address 1 → 打开串口, then 开始监测."
  # The desktop session's runtime folder holds the single-instance lock; a
  # session without one gets a folder of the demo's own.
  if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    mkdir -m 700 "$work/runtime"
    export XDG_RUNTIME_DIR=$work/runtime
  fi
  "$bin/rs485-debugger"
  exit 0
fi

# No display: a virtual one, and a runtime folder of the demo's own (so that
# Qt has one, and an instance the user has open elsewhere does not count).
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
unset WAYLAND_DISPLAY
rs485_xvfb || { echo "run-demo: Xvfb did not start" >&2; exit 1; }
export QT_QPA_PLATFORM=xcb
echo "No display found: running on the virtual X display $DISPLAY."

"$bin/rs485-debugger" &
app=$!
pids+=("$app")

fail() { echo "run-demo: $*" >&2; }

window=
for _ in $(seq 100); do
  # The window's title in Chinese or English, as the system's language chose.
  window=$(xdotool search --onlyvisible --name '^(485调试软件|RS-485 Debugger)$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  fail "the window did not appear"
  exit 1
fi

# Control positions in twips, from the form's layout table as the program
# prints it (rs485-debugger --layout: "name left top width height" from the
# top-left of the form's client area, the first line the client area itself).
# The window is as wide as the client area; its width in pixels gives the
# scale at whatever resolution Qt chose. The menu bar lies above the client
# area and the status line (its last line, StatusBar) below it: the window's
# height beyond both is the menu bar's.
layout=$("$bin/rs485-debugger" --layout)
twips() {  # twips NAME: the control's left, top, width and height
  awk -v name="$1" '$1 == name { print $2, $3, $4, $5; found = 1 } END { exit !found }' <<<"$layout"
}
read -r _ _ client_width client_height <<<"$(twips Client)"
read -r _ _ _ status_height <<<"$(twips StatusBar)"
eval "$(xdotool getwindowgeometry --shell "$window")"
menu=$(awk -v w="$WIDTH" -v h="$HEIGHT" -v cw="$client_width" -v ch="$client_height" \
  -v sh="$status_height" 'BEGIN { printf "%d", h - int(ch * w / cw + 0.5) - int(sh * w / cw + 0.5) }')
click() {  # click NAME: a click on the centre of the control
  local left top width height x y
  read -r left top width height <<<"$(twips "$1")"
  x=$(awk -v t="$((left + width / 2))" -v w="$WIDTH" -v cw="$client_width" \
    'BEGIN { printf "%d", t * w / cw }')
  y=$(awk -v t="$((top + height / 2))" -v w="$WIDTH" -v cw="$client_width" -v m="$menu" \
    'BEGIN { printf "%d", m + t * w / cw }')
  xdotool mousemove --window "$window" "$x" "$y" click 1
}
# holds_device: whether the program has the simulator's terminal open.
holds_device() {
  local fd
  for fd in /proc/"$app"/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "$sim_device" ] && return 0
  done
  return 1
}
answered() {  # how many requests the simulator has answered
  local n
  n=$(sed -n 's/^answered=//p' "$work/control/sim-COM3.state" 2>/dev/null || true)
  echo "${n:-0}"
}

status=0
click Command3  # 打开串口
opened=0
for _ in $(seq 50); do
  if holds_device; then opened=1; break; fi
  sleep 0.1
done
if [ "$opened" = 1 ]; then
  echo "打开串口: COM3 is open."
  click Command4  # 开始监测
  # The first poll starts 1.2 s after the click and takes 0.5 s.
  polled=0
  for _ in $(seq 100); do
    if [ "$(answered)" -ge 1 ]; then polled=1; break; fi
    sleep 0.1
  done
  if [ "$polled" = 1 ]; then
    echo "开始监测: the simulator answered a poll."
    sleep 0.5  # the reading is painted after the answer has been read
  else
    fail "monitoring started but no poll was answered within 10 s"
    status=1
  fi
else
  fail "COM3 did not open after 打开串口"
  status=1
fi
# The pointer away from the buttons, so that none is drawn hovered.
xdotool mousemove 1023 767

mkdir -p "$pictures"
stamp=$(date +%Y%m%d-%H%M%S)
picture=$pictures/rs485-demo-$stamp.png
n=2
while [ -e "$picture" ]; do  # a second run within the same second
  picture=$pictures/rs485-demo-$stamp-$n.png
  n=$((n + 1))
done
if [ "$status" = 0 ]; then
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$picture"
else
  import -window root "$picture"  # the whole screen: a message box may say why
fi
echo "Picture of the window: $picture"

kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
exit "$status"
