#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer; the preset "fuzz" of fuzz/CMakePresets.json:
# build-fuzz) and runs each for a bounded time on
# a temporary copy of its seed corpus, as many at once as there are cores.
# A crash, a sanitizer report, a leak, a hang or a broken property fails the
# script and prints the reproducer's path.
#
#   scripts/test-fuzz.sh [target ...]      all targets when none is named
#   RS485_FUZZ_SECONDS=300 scripts/test-fuzz.sh modbus_response
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${RS485_FUZZ_SECONDS:-30}
build=$root/build-fuzz

source scripts/lib.sh

fuzzer_runtime() {
  local dir
  dir=$(clang++ -print-resource-dir 2>/dev/null) || return 1
  [ -f "$dir/lib/linux/libclang_rt.fuzzer-x86_64.a" ] || ls "$dir"/lib/*/libclang_rt.fuzzer*.a >/dev/null 2>&1
}

if ! command -v clang++ >/dev/null 2>&1 || ! fuzzer_runtime; then
  rs485_install clang libclang-rt-14-dev >/dev/null 2>&1 || true
  if ! command -v clang++ >/dev/null 2>&1 || ! fuzzer_runtime; then
    rs485_cannot_run test-fuzz "clang with libFuzzer (clang, libclang-rt-14-dev) cannot be installed here"
  fi
fi

set -e
rs485_configure fuzz
cmake --build "$build" -j "$(nproc)"
set +e

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for exe in "$build"/bin/fuzz_*; do targets+=("${exe##*/fuzz_}"); done
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/rs485-fuzz.XXXXXX")
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

run_target() {
  local t=$1 dir=$work/$1
  mkdir -p "$dir/corpus" "$dir/artifacts"
  # A copy: the run adds what it finds to the working corpus, never to the repo's.
  if [ -d "fuzz/corpus/$t" ]; then cp -r "fuzz/corpus/$t/." "$dir/corpus/"; fi
  "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=512 \
    -print_final_stats=1 -artifact_prefix="$dir/artifacts/" "$dir/corpus" >"$dir/log" 2>&1
  echo $? >"$dir/rc"
}

jobs=$(nproc)
echo "test-fuzz: ${#targets[@]} targets, ${seconds} s each, up to $jobs at once"
running=0
for t in "${targets[@]}"; do
  if [ ! -x "$build/bin/fuzz_$t" ]; then
    echo "test-fuzz: no target fuzz_$t" >&2
    exit 2
  fi
  run_target "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
done
wait

failed=0
for t in "${targets[@]}"; do
  dir=$work/$t
  rc=$(cat "$dir/rc" 2>/dev/null || echo 99)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")
  found=$(find "$dir/artifacts" -type f | sort)
  if [ "$rc" != 0 ] || [ -n "$found" ]; then
    failed=$((failed + 1))
    echo "test-fuzz: FAILED fuzz_$t (exit $rc)"
    grep -E -m 5 'property violated|ERROR: |runtime error|SUMMARY' "$dir/log" | sed 's/^/    /'
    for f in $found; do
      echo "    reproducer: $f"
      echo "    run again:  $build/bin/fuzz_$t $f"
    done
    echo "    log: $dir/log"
  else
    echo "test-fuzz: ok fuzz_$t (${runs:-?} inputs)"
  fi
done

if [ "$failed" -gt 0 ]; then
  echo "test-fuzz: $failed of ${#targets[@]} targets failed; working files kept in $work"
  exit 1
fi
rm -rf "$work"
echo "test-fuzz: all ${#targets[@]} targets ran ${seconds} s each without a finding"
