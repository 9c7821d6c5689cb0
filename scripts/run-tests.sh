#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the native
# build through CTest, then the sanitizer, fuzz and Windows passes, each in a
# build folder of its own. Ends with one line per pass (its counts, the
# tests that did not run when a pass stopped short, and its time) and a final "N passed, N failed" line; the exit status is 0 only when every
# pass passed.
set -uo pipefail
cd "$(dirname "$0")/.."

logs=$(mktemp -d /tmp/rs485-tests.XXXXXX)
trap 'qt_stop; rm -rf "$logs"' EXIT
summary=()
passes=()
passed_total=0
failed_total=0
status=0

source scripts/lib.sh
source scripts/test-counts.sh

# cpu_seconds: the processor time (user and system) of the script's ended
# children so far. Wine's server and services are no children: a pass under
# Wine counts only its own processes.
cpu_seconds() {
  times >"$logs/times"  # in this shell: a subshell would count only its own children
  tail -n 1 "$logs/times" | awk '{
    s = 0
    for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); s += t[1] * 60 + t[2] }
    printf "%d\n", s }' >"$logs/times.s"
}

# pass NAME COMMAND...: runs one pass, its output shown and kept for the summary.
pass() {
  local name=$1 t0=$SECONDS c0 rc p f line
  shift
  cpu_seconds
  c0=$(tail -n 1 "$logs/times.s")
  echo "=== $name: $*"
  "$@" 2>&1 | tee "$logs/$name.log"
  rc=${PIPESTATUS[0]}
  cpu_seconds
  echo "=== $name: $((SECONDS - t0)) s, processor time $(( $(tail -n 1 "$logs/times.s") - c0 )) s"
  line=$(pass_line "$name" "$rc" $((SECONDS - t0)) "$logs/$name.log")
  read -r p f _ < <(pass_counts "$rc" "$logs/$name.log")
  passed_total=$((passed_total + p))
  failed_total=$((failed_total + f))
  [ "$rc" -eq 0 ] || status=1
  passes+=("$name")
  summary+=("$line")
}

# The native build (the preset "native"), then its tests (the test preset
# "native"), two at once per core: the suite is mostly waiting for the
# protocol's real waits (on 15 cores it keeps about one and a half busy at one
# test per core), and the tests of a bus's timing take more of the slots
# (RS485_TIMING_TEST_SLOTS). The sanitizer pass, whose tests compute several
# times as much, runs one per core.
native() {
  local jobs rc t0=$SECONDS
  jobs=${RS485_JOBS:-$(nproc)}
  rs485_configure native && cmake --build --preset native -j "$jobs" || return 1
  echo "[native] build: $((SECONDS - t0)) s"
  t0=$SECONDS
  echo "tests to run: $(ctest --preset native -N | sed -n 's/^Total Tests: //p')"
  ctest --preset native -j "$((2 * jobs))"
  rc=$?
  echo "[native] tests: $((SECONDS - t0)) s"
  return $rc
}

# The static Qt of the Windows pass (scripts/build-qt-mingw.sh, kept in the
# cache) builds from the start in the idle scheduling class: it gets only the
# processor time the passes before the Windows one leave, so it does not slow
# them, and the suites mostly wait for the protocol's real waits. It runs
# detached (its processor time is not counted in the pass that runs meanwhile);
# the Windows pass waits for it. When it fails, the Windows pass builds it
# again in the open and shows why.
qt_start() {
  # The subshell ends at once, so the build is no child of this shell; perl
  # gives it a process group of its own (not a session: a new session is a
  # scheduling group of its own, which the kernel's autogroup would give an
  # equal share beside the passes).
  (perl -e 'setpgrp(0, 0); exec @ARGV' bash -c '
    echo $$ >"$1/qt.pid"
    t0=$SECONDS
    idle=(chrt --idle 0)
    "${idle[@]}" true 2>/dev/null || idle=(nice -n 19)
    "${idle[@]}" bash scripts/build-qt-mingw.sh >"$1/qt.log" 2>&1 </dev/null
    rc=$?
    times >"$1/qt.times"
    echo "$rc $((SECONDS - t0))" >"$1/qt.done"' qt "$logs" &)
  for _ in $(seq 100); do [ -f "$logs/qt.pid" ] && break; sleep 0.1; done
}
qt_stop() {
  [ -f "$logs/qt.pid" ] && [ ! -f "$logs/qt.done" ] && kill -- -"$(cat "$logs/qt.pid")" 2>/dev/null
  rm -f "$logs/qt.pid"
}
qt_wait() {
  local t0=$SECONDS rc s
  [ -f "$logs/qt.pid" ] || return 0
  while [ ! -f "$logs/qt.done" ]; do sleep 1; done
  read -r rc s <"$logs/qt.done"
  rm -f "$logs/qt.pid"
  grep '^\[qt-mingw\]' "$logs/qt.log"
  echo "=== Qt for mingw-w64 in the background: exit $rc, $s s," \
    "processor time $(tail -n 1 "$logs/qt.times" | awk '{ s = 0
      for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); s += t[1] * 60 + t[2] }
      printf "%d", s }') s; the Windows pass waited $((SECONDS - t0)) s for it"
}

t0=$SECONDS
bash scripts/install-deps.sh test || exit 1
echo "=== packages: $((SECONDS - t0)) s"
echo "=== $(nproc) cores, $(df -h --output=avail . | tail -n 1 | tr -d ' ') free on this disk"

qt_start
pass native native
pass sanitizers bash scripts/test-sanitizers.sh
pass fuzz bash scripts/test-fuzz.sh
qt_wait
pass windows bash scripts/test-windows.sh

# A test that fails is run once more (the passes' CTest runs say so): one that
# passed then is named here too, as every failure is, with why it failed.
for name in "${passes[@]}"; do
  digest=$(failures "$logs/$name.log")
  [ -n "$digest" ] || continue
  echo
  echo "=== what failed in $name"
  echo "$digest"
done
echo
echo "=== summary"
printf '%s\n' "${summary[@]}"
echo "$passed_total passed, $failed_total failed in $((SECONDS / 60)) min $((SECONDS % 60)) s on $(nproc) cores"
exit $status
