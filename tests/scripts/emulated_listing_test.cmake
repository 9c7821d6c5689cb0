# The listing of a GoogleTest program's tests through an emulator that fails
# its first listing, hangs in it, or fails every listing: CTest must still run
# every test of the program, each as its own test once a listing succeeded,
# else the program whole as one.
#   cmake -DPROGRAM=<a GoogleTest program> -DMODULE=<cmake/EmulatedTests.cmake>
#         -DCTEST=<ctest> -DWORK=<folder> -P emulated_listing_test.cmake
cmake_minimum_required(VERSION 3.21)
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests OUTPUT_VARIABLE listing
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} does not list its tests: ${result}")
endif()
string(REGEX MATCHALL "\n  [^\n]+" cases "${listing}")
list(LENGTH cases expected)

# mode, tests CTest must run, listings the emulator must have seen
set(cases
  "never:${expected}:1"
  "silent-once:${expected}:2"
  "hang-once:${expected}:2"
  "always:1:3")
foreach(case ${cases})
  string(REPLACE ":" ";" case "${case}")
  list(GET case 0 mode)
  list(GET case 1 tests)
  list(GET case 2 listings)
  set(dir "${WORK}/${mode}")
  file(REMOVE_RECURSE "${dir}")
  file(MAKE_DIRECTORY "${dir}/state")
  get_filename_component(source "${CMAKE_CURRENT_LIST_DIR}/emulated_listing" ABSOLUTE)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${source}" -B "${dir}/build" "-DRS485_MODULE=${MODULE}"
            "-DPROGRAM=${PROGRAM}" "-DMODE=${mode}" "-DSTATE=${dir}/state"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${mode}: the project does not configure:\n${out}")
  endif()
  execute_process(COMMAND "${CTEST}" --test-dir "${dir}/build" -j 4
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${mode}: CTest failed (${result}):\n${out}")
  endif()
  if(NOT out MATCHES "100% tests passed, 0 tests failed out of ([0-9]+)")
    message(FATAL_ERROR "${mode}: no CTest summary:\n${out}")
  endif()
  if(NOT CMAKE_MATCH_1 EQUAL tests)
    message(FATAL_ERROR "${mode}: CTest ran ${CMAKE_MATCH_1} tests, not ${tests}:\n${out}")
  endif()
  file(READ "${dir}/state/listings" seen)
  string(STRIP "${seen}" seen)
  if(NOT seen EQUAL listings)
    message(FATAL_ERROR "${mode}: ${seen} listings, not ${listings}")
  endif()
  message(STATUS "${mode}: ${tests} tests after ${listings} listings")
endforeach()
