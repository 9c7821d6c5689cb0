#!/usr/bin/env bash
# The whole test suite (core tests, and the window tests when Qt is there)
# built with AddressSanitizer and UndefinedBehaviorSanitizer (the preset
# "sanitizers": build-asan) and run through CTest (the test preset
# "sanitizers", which sets the sanitizers' options). Any sanitizer report fails
# the run: UBSan halts on the first error, LSan reports leaks at exit
# (third-party suppressions only, in scripts/lsan-suppressions.txt).
#
#   scripts/test-sanitizers.sh [extra ctest arguments, e.g. -R codec]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

jobs=${RS485_JOBS:-$(nproc)}

rs485_configure sanitizers
cmake --build --preset sanitizers -j "$jobs"

# The protocol's waits are real, so the suite is mostly waiting: run as many
# tests at once as there are cores.
start=$(date +%s)
ctest --preset sanitizers -j "$jobs" "$@"
echo "test-sanitizers: suite passed under ASan+UBSan in $(( $(date +%s) - start )) s"
