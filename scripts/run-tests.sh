#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the native
# build through CTest, then the sanitizer, fuzz and Windows passes, each in a
# build folder of its own. Ends with one line per pass (its counts and time)
# and a final "N passed, N failed" line; the exit status is 0 only when every
# pass passed.
set -uo pipefail
cd "$(dirname "$0")/.."

logs=$(mktemp -d /tmp/rs485-tests.XXXXXX)
trap 'rm -rf "$logs"' EXIT
summary=()
passed_total=0
failed_total=0
status=0

# counts LOG: "passed failed" summed over the CTest summaries and the lines
# "test-fuzz: ok|FAILED" and "end-to-end run passed|failed" in a pass's log.
counts() {
  awk '
    /tests passed, [0-9]+ tests? failed out of [0-9]+/ {
      for (i = 1; i <= NF; i++) if ($i == "out") { total = $(i + 2) }
      for (i = 1; i <= NF; i++) if ($i == "failed" && $(i - 1) ~ /tests?/) { bad = $(i - 2) }
      p += total - bad; f += bad
    }
    /^test-fuzz: ok / { p++ }
    /^test-fuzz: FAILED / { f++ }
    /^end-to-end run passed/ { p++ }
    /^end-to-end run failed/ { f++ }
    END { printf "%d %d\n", p, f }' "$1"
}

# pass NAME COMMAND...: runs one pass, its output shown and kept for the summary.
pass() {
  local name=$1 t0=$SECONDS rc p f
  shift
  echo "=== $name: $*"
  "$@" 2>&1 | tee "$logs/$name.log"
  rc=${PIPESTATUS[0]}
  read -r p f < <(counts "$logs/$name.log")
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi  # failed before any test ran
  passed_total=$((passed_total + p))
  failed_total=$((failed_total + f))
  [ "$rc" -eq 0 ] || status=1
  summary+=("$(printf '%-12s %s: %d passed, %d failed, %d s' "$name" "$([ "$rc" -eq 0 ] && echo ok || echo FAILED)" "$p" "$f" $((SECONDS - t0)))")
}

native() {
  local jobs
  jobs=$(nproc)
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRS485_BUILD_TESTS=ON \
    -DRS485_WARNINGS_AS_ERRORS=ON &&
    cmake --build build -j "$jobs" &&
    ctest --test-dir build --output-on-failure -j "$(( jobs < 8 ? jobs : 8 ))" --timeout 300
}

t0=$SECONDS
bash scripts/install-deps.sh test || exit 1
echo "=== packages: $((SECONDS - t0)) s"

pass native native
pass sanitizers bash scripts/test-sanitizers.sh
pass fuzz bash scripts/test-fuzz.sh
pass windows bash scripts/test-windows.sh

echo
echo "=== summary"
printf '%s\n' "${summary[@]}"
echo "$passed_total passed, $failed_total failed"
exit $status
