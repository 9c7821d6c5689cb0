# rs485_gtest_discover_tests(TARGET [PROPERTIES name value...]): the tests of a
# GoogleTest executable, one CTest test each.
#
# Natively this is gtest_discover_tests after the build. A target that runs
# through an emulator (Wine, the target's CROSSCOMPILING_EMULATOR) lists its
# tests when CTest reads the tests, by cmake/ListEmulatedTests.cmake: a listing
# that fails or hangs is tried again (a Wine just set up sometimes fails its
# first programs), and one that never succeeds leaves the whole executable as
# one test, so CTest still runs every test instead of stopping before the first.
include(GoogleTest)

set(RS485_LIST_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/ListEmulatedTests.cmake)
# Tries of a listing, and the time each may take.
set(RS485_LIST_TESTS_TRIES 3 CACHE STRING "How often a test executable's listing under the emulator is tried")
set(RS485_LIST_TESTS_TIMEOUT 40 CACHE STRING "Seconds one listing of a test executable under the emulator may take")

function(rs485_gtest_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROPERTIES")
  get_target_property(emulator ${target} CROSSCOMPILING_EMULATOR)
  if(NOT emulator)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${arg_PROPERTIES})
    return()
  endif()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_list.cmake)
  # Bracket arguments keep lists and paths as they are.
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(list_name [==[${target}]==])
set(list_executable [==[$<TARGET_FILE:${target}>]==])
set(list_emulator [==[${emulator}]==])
set(list_properties [==[${arg_PROPERTIES}]==])
set(list_directory [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(list_tests_file [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_tests.cmake]==])
set(list_tries [==[${RS485_LIST_TESTS_TRIES}]==])
set(list_timeout [==[${RS485_LIST_TESTS_TIMEOUT}]==])
set(list_cmake [==[${CMAKE_COMMAND}]==])
set(list_gtest_script [==[${CMAKE_ROOT}/Modules/GoogleTestAddTests.cmake]==])
set(list_include [==[${include_file}]==])
include([==[${RS485_LIST_TESTS_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
