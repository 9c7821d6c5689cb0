# The summary line scripts/run-tests.sh prints for a pass, from the pass's log
# and exit status: the tests a CTest listing announced and no CTest summary
# accounts for are counted as not run.
#   cmake -DCOUNTS=<scripts/test-counts.sh> -DWORK=<folder> -P test_counts_test.cmake
cmake_minimum_required(VERSION 3.21)
file(MAKE_DIRECTORY "${WORK}")

# Each case: exit status, log (lines joined by |), the line expected.
set(cases
  "8|tests to run: 420|Errors while running CTest|end-to-end run passed|windows      FAILED: 1 passed, 1 failed, 420 not run, 5 s"
  "0|tests to run: 420|100% tests passed, 0 tests failed out of 420|end-to-end run passed|windows      ok: 421 passed, 0 failed, 5 s"
  "8|tests to run: 420|99% tests passed, 2 tests failed out of 420|end-to-end run failed|windows      FAILED: 418 passed, 3 failed, 5 s"
  "8|tests to run: 420|90% tests passed, 1 test failed out of 10|end-to-end run passed|windows      FAILED: 10 passed, 1 failed, 410 not run, 5 s"
  "0|test-fuzz: ok codec|test-fuzz: ok settings|windows      ok: 2 passed, 0 failed, 5 s"
  "1|cross build failed|windows      FAILED: 0 passed, 1 failed, 5 s")
set(n 0)
foreach(case IN LISTS cases)
  math(EXPR n "${n} + 1")
  string(REPLACE "|" ";" fields "${case}")
  list(POP_FRONT fields status)
  list(POP_BACK fields expected)
  string(REPLACE ";" "\n" log "${fields}")
  file(WRITE "${WORK}/case${n}.log" "${log}\n")
  execute_process(
    COMMAND bash -c "source \"$0\" && pass_line windows \"$1\" 5 \"$2\"" "${COUNTS}" "${status}"
            "${WORK}/case${n}.log"
    RESULT_VARIABLE result OUTPUT_VARIABLE line ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0 OR NOT line STREQUAL expected)
    message(FATAL_ERROR "case ${n}: \"${line}\" (${result} ${err}), not \"${expected}\"")
  endif()
endforeach()
message(STATUS "${n} cases")
