#!/usr/bin/env bash
# Start-up of the Windows build under Wine: rs485-debugger.exe to its window
# shown on a virtual X display, beside a minimal Qt window cross-built the same
# way (statically, on the same Qt), started in turn in the same run, and the
# ratio of the two beside its goal; and the sizes of the stripped .exe and of
# the users' zip. Not a test: figures depend on the machine.
#
#   bench/windows-startup.sh [RUNS]     (default 21)
# Needs build-win (scripts/test-windows.sh or scripts/package-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/lib.sh
source scripts/wine-env.sh
runs=${1:-21}

[ -f build-win/CMakeCache.txt ] || { echo "no build-win: run scripts/test-windows.sh first" >&2; exit 1; }
cmake --build build-win -j "$(nproc)" --target rs485-debugger rs485-bench-reference >/dev/null
[ -f build/CMakeCache.txt ] || rs485_configure native
cmake --build build -j "$(nproc)" --target rs485-bench-startup transmitter-sim >/dev/null

wine_session rs485-winbench

wine_xvfb
wine_prefix "$root/build-win/wineprefix-x11" x11

# A simulated transmitter on COM7, so the 30-port probe finds one port.
mkdir -p "$work/ports"
build/bin/transmitter-sim --port-dir "$work/ports" --com 7 >"$work/sim.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
wine_map_ports "COM7=$(cut -d' ' -f2 "$work/sim.out")"

# The benchmark starts the program with "--lang zh" (the Chinese caption it
# waits for, whatever Wine's language), the reference with "show".
printf '#!/bin/sh\nexec wine %q "$@"\n' "$root/build-win/bin/rs485-debugger.exe" >"$work/program"
printf '#!/bin/sh\nexec wine %q "$@"\n' "$root/build-win/bin/rs485-bench-reference.exe" >"$work/reference"
chmod +x "$work/program" "$work/reference"

build/bin/rs485-bench-startup "$work/program" "$runs" "$work/reference"

exe=build-win/bin/rs485-debugger.exe
echo "rs485-debugger.exe: $(stat -c %s "$exe") bytes ($(x86_64-w64-mingw32-objdump -p "$exe" | grep -c 'DLL Name') system DLLs imported)"
echo "minimal window .exe: $(stat -c %s build-win/bin/rs485-bench-reference.exe) bytes"
zip=$(ls -t dist/rs485-debugger-*-windows-x86_64.zip 2>/dev/null | head -n 1 || true)
if [ -n "$zip" ]; then echo "$zip: $(stat -c %s "$zip") bytes"; else echo "no zip yet (scripts/package-windows.sh)"; fi
