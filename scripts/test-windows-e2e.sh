#!/usr/bin/env bash
# End-to-end run of the Windows build: the real rs485-debugger.exe under Wine
# on a virtual X display, driven from outside with mouse clicks as a user
# would: start it, open the simulated COM1, start monitoring, see the reading
# change, read the transmitter's communication settings, close the window.
# The simulator's counters must show the requests arrived and none overlapped.
#
# Needs build-win/bin/rs485-debugger.exe (scripts/test-windows.sh builds it)
# and the native transmitter-sim. Leaves its pictures in build-win/e2e/:
# monitoring.png (the window while monitoring) and, on a failure, screen.png.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/lib.sh
source scripts/wine-env.sh

exe=$root/build-win/bin/rs485-debugger.exe
sim=${RS485_SIM:-$root/build/bin/transmitter-sim}
out=$root/build-win/e2e
for tool in Xvfb xdotool import compare; do
  command -v "$tool" >/dev/null || { echo "end-to-end run: $tool is missing" >&2; exit 1; }
done
[ -f "$exe" ] || { echo "end-to-end run: no $exe" >&2; exit 1; }
[ -x "$sim" ] || { echo "end-to-end run: no $sim" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out"

wine_session rs485-e2e
fail() {
  echo "end-to-end run failed: $*" >&2
  [ -n "${DISPLAY:-}" ] && import -window root "$out/screen.png" 2>/dev/null && echo "screen: $out/screen.png" >&2
  exit 1
}

wine_xvfb || fail "Xvfb did not start"

wine_prefix "$root/build-win/wineprefix-x11" x11

# The simulated transmitter on COM1, its reading moving.
mkdir -p "$work/ports" "$work/control"
"$sim" --port-dir "$work/ports" --control-dir "$work/control" --com 1 --log "$work/control/requests.log" \
  >"$work/sim.out" 2>"$work/sim.err" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
device=$(cut -d' ' -f2 "$work/sim.out")
[ -n "$device" ] || fail "transmitter-sim did not start: $(cat "$work/sim.err")"
echo "value=wave" >"$work/control/sim-COM1.control"
wine_map_ports "COM1=$device"

# counter NAME: a counter from the simulator's state file.
counter() { sed -n "s/^$1=//p" "$work/control/sim-COM1.state"; }

start=$(date +%s%N)
# The Chinese window, as on a Chinese Windows. (Wine here reports English as
# the system's language, which the window would follow.)
wine "$exe" --lang zh >"$work/exe.out" 2>&1 &
exe_pid=$!
pids+=($exe_pid)
window=""
for _ in $(seq 300); do
  # The window's title in Chinese or English, as the system's language chose.
  window=$(xdotool search --onlyvisible --name '^(485调试软件|RS-485 Debugger)$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  kill -0 "$exe_pid" 2>/dev/null || fail "the program ended at start: $(cat "$work/exe.out")"
  sleep 0.1
done
[ -n "$window" ] || fail "no window \"485调试软件\" (\"RS-485 Debugger\") within 30 s"
echo "window shown after $(( ($(date +%s%N) - start) / 1000000 )) ms"
sleep 1  # let it paint

# Control positions in twips (the frame's left/top plus the control's
# centre, from the top-left of the form's client area), scaled by the
# window's width in pixels (8145 twips). The menu bar lies above the client
# area (7845 twips high) and the status line (360 twips, the last line of
# rs485-debugger --layout) below it: the window's height beyond both is the
# menu bar's.
eval "$(xdotool getwindowgeometry --shell "$window")"
menu=$(( HEIGHT - (7845 * WIDTH + 8145 / 2) / 8145 - (360 * WIDTH + 8145 / 2) / 8145 ))
click() {
  local x=$(( $1 * WIDTH / 8145 )) y=$(( menu + $2 * WIDTH / 8145 ))
  xdotool mousemove --window "$window" "$x" "$y" click 1
}
# grab NAME LEFT TOP W H (twips): a picture of part of the window.
grab() {
  import -window "$window" -crop "$(( $4 * WIDTH / 8145 ))x$(( $5 * WIDTH / 8145 ))+$(( $2 * WIDTH / 8145 ))+$(( menu + $3 * WIDTH / 8145 ))" "$work/$1.png"
}

click $((120 + 600 + 1572 / 2)) $((2280 + 375 / 2))  # Command3 打开串口
sleep 1
click $((3240 + 1560 + 1455 / 2)) $((2280 + 375 / 2))  # Command4 开始监测
# The reading (Label14) as it changes between polls (1.2 s apart).
for _ in $(seq 100); do
  [ "$(counter answered)" -ge 1 ] 2>/dev/null && break
  sleep 0.1
done
[ "$(counter answered)" -ge 1 ] || fail "no poll answered: $(cat "$work/control/sim-COM1.state")"
sleep 0.5
grab reading1 $((3240 + 360)) 480 4215 855
import -window "$window" "$out/monitoring.png"
sleep 2.6
grab reading2 $((3240 + 360)) 480 4215 855
changed=$(compare -metric AE "$work/reading1.png" "$work/reading2.png" null: 2>&1 || true)
[ "${changed%% *}" != 0 ] || fail "the reading did not change between two polls"
echo "reading changed: $changed pixels differ"

# 读取 in the transmitter's communication settings (Command11 in Frame7):
# the read of registers 0 and 1 arrives.
before=$(counter requests)
click $((2040 + 120 + 855 / 2)) $((2880 + 1560 + 375 / 2))
for _ in $(seq 60); do
  grep -q '01 03 00 00 00 02' "$work/control/requests.log" && break
  sleep 0.1
done
grep -q '01 03 00 00 00 02' "$work/control/requests.log" || fail "the settings were not read: $(tail -3 "$work/control/requests.log")"

# Closing the window ends the program.
click $((3240 + 1560 + 1455 / 2)) $((2280 + 375 / 2))  # Command4 停止监测
sleep 1.5
xdotool key --window "$window" alt+F4 2>/dev/null || true
for _ in $(seq 100); do kill -0 "$exe_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$exe_pid" 2>/dev/null; then
  fail "the program did not end when its window was closed"
fi
wait "$exe_pid" || fail "the program ended with status $?"

requests=$(counter requests)
overlaps=$(counter overlaps)
answered=$(counter answered)
echo "simulator: $requests requests ($((requests - before)) after the settings click), $answered answered, $overlaps overlaps"
[ "$overlaps" = 0 ] || fail "$overlaps requests overlapped"
[ "$requests" -ge 3 ] || fail "only $requests requests arrived"
echo "end-to-end run passed; picture: $out/monitoring.png"
