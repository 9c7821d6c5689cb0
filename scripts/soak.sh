#!/usr/bin/env bash
# Soak: the operator window monitors the simulated transmitter for 10 minutes
# while the simulator plays a random fault every few polls (silent, late:N,
# bad-crc, other-slave, exception:N, truncated, noise, and back to none) and
# the operator's buttons are clicked at random in between. Prints polls done
# and failed by cause, the simulator's counters (overlaps must be 0) and the
# resident memory at start, after 1 minute and at the end. Not run in CI.
#
#   scripts/soak.sh [--minutes M | --seconds S] [--seed N]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=600
seed=$RANDOM$RANDOM
while [ $# -gt 0 ]; do
  case $1 in
    --minutes) seconds=$(( $2 * 60 )); shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    *) echo "usage: $0 [--minutes M | --seconds S] [--seed N]" >&2; exit 2 ;;
  esac
done

build=$root/${RS485_BENCH_BUILD:-build-bench}
bash scripts/install-deps.sh demo >/dev/null
source scripts/lib.sh
rs485_configure bench -B "$build"
cmake --build "$build" -j "$(nproc)" --target transmitter-sim rs485-drive >/dev/null

runtime=$(mktemp -d "${TMPDIR:-/tmp}/rs485-soak.XXXXXX")
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
echo "soak: $seconds s, seed $seed (repeat with --seed $seed), $(nproc) cores"
XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=offscreen "$build/bin/rs485-drive" soak "$seconds" "$seed"
