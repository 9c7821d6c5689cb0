#!/usr/bin/env bash
# The whole test suite (core tests, and the window tests when Qt is there)
# built with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan and
# run through CTest. Any sanitizer report fails the run: UBSan halts on the
# first error, LSan reports leaks at exit (third-party suppressions only, in
# scripts/lsan-suppressions.txt).
#
#   scripts/test-sanitizers.sh [extra ctest arguments, e.g. -R codec]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build=$root/build-asan
jobs=${RS485_JOBS:-$(nproc)}
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRS485_WARNINGS_AS_ERRORS=ON \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j "$jobs"

# The protocol's waits are real, so the suite is mostly waiting: run as many
# tests at once as there are cores.
start=$(date +%s)
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 "$@"
echo "test-sanitizers: suite passed under ASan+UBSan in $(( $(date +%s) - start )) s"
