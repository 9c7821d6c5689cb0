#!/usr/bin/env bash
# The pictures of the documentation, made by the window tests' picture
# functions on a virtual X display (they are no CTest entries): the traffic
# and trend windows after a minute of monitoring through line faults, the
# device search after a search of a bus, the batch commissioning after a batch
# of ten, and the first page of a session's record and of a batch device's
# record (pdftoppm, from poppler-utils, when it is there; the PDF otherwise).
#
#   scripts/pictures.sh [FOLDER]      (default docs)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
out=$(realpath -m "${1:-docs}")
mkdir -p "$out"

[ -f build/CMakeCache.txt ] || rs485_configure native
cmake --build build --target tool_windows_test search_window_test batch_window_test transmitter-sim

rs485_session rs485-pictures
mkdir -m 700 "$work/runtime" "$work/locks"
rs485_xvfb
export XDG_RUNTIME_DIR=$work/runtime RS485_LOCK_DIR=$work/locks QT_QPA_PLATFORM=xcb
export RS485_SCREENSHOT_DIR=$out

build/bin/tool_windows_test screenshots recordExample
build/bin/search_window_test screenshot
build/bin/batch_window_test screenshot
if command -v pdftoppm >/dev/null; then
  for record in record-example batch-record-example; do
    pdftoppm -png -r 80 -singlefile "$out/$record.pdf" "$out/$record"
    rm "$out/$record.pdf"
  done
fi
ls -l "$out"/*.png "$out"/*.pdf 2>/dev/null || true
