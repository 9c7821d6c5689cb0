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

# What failed, named with the lines that say why; skipped tests and passing
# ones' output left out.
file(WRITE "${WORK}/failures.log" [==[
      Start 12: a_test/one
 1/4 Test #12: a_test/one ........***Failed    0.10 sec
QWARN  : A::one() noise
FAIL!  : A::one() Compared values are not the same
   Actual   (x): 1
   Expected (y): 2
   Loc: [a_test.cpp(15)]
      Start 13: b_test
 2/4 Test #13: b_test ............***Skipped   0.01 sec
FAIL!  : not this one
 3/4 Test #14: c_test/hangs ......***Timeout 300.01 sec
      Start 12: a_test/one
FAIL!  : nor the second try's
      Test #12: a_test/one ........   Passed    0.10 sec
      Start 15: d_test
 4/4 Test #15: d_test ............   Passed    0.10 sec
]==])
execute_process(
  COMMAND bash -c "source \"$0\" && failures \"$1\"" "${COUNTS}" "${WORK}/failures.log"
  RESULT_VARIABLE result OUTPUT_VARIABLE digest OUTPUT_STRIP_TRAILING_WHITESPACE)
set(expected "  a_test/one: Failed, passed on a second try\n    FAIL!  : A::one() Compared values are not the same\n       Actual   (x): 1\n       Expected (y): 2\n       Loc: [a_test.cpp(15)]\n  c_test/hangs: Timeout")
if(NOT result EQUAL 0 OR NOT digest STREQUAL expected)
  message(FATAL_ERROR "failures: \"${digest}\", not \"${expected}\"")
endif()
message(STATUS "${n} cases and the failures digest")
