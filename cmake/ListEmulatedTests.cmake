# Read by CTest with the tests (see cmake/EmulatedTests.cmake): lists the tests
# of one GoogleTest executable through its emulator and adds them. Set before:
#   list_name, list_executable, list_emulator, list_properties, list_directory,
#   list_tests_file, list_tries, list_timeout, list_cmake, list_gtest_script,
#   list_include (the file that sets these)
# The listing runs in a CMake process of its own (GoogleTest's script), so that
# a failed one is an exit status here, not an error that stops CTest. Each try
# may take list_timeout seconds; after list_tries failed tries the executable
# runs as one test, and the output of the last try is shown.
if(NOT EXISTS "${list_executable}")
  add_test(${list_name}_NOT_BUILT ${list_name}_NOT_BUILT)
  return()
endif()

if(NOT EXISTS "${list_tests_file}" OR
   NOT "${list_tests_file}" IS_NEWER_THAN "${list_executable}" OR
   NOT "${list_tests_file}" IS_NEWER_THAN "${list_include}" OR
   NOT "${list_tests_file}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
  file(REMOVE "${list_tests_file}")
  set(list_output "")
  # GoogleTest's script stops its listing at list_timeout; this one ends the
  # script itself if that does not come back.
  math(EXPR list_script_timeout "${list_timeout} + 10")
  foreach(list_try RANGE 1 ${list_tries})
    execute_process(
      COMMAND "${list_cmake}"
              "-DTEST_EXECUTABLE=${list_executable}"
              "-DTEST_EXECUTOR=${list_emulator}"
              "-DTEST_WORKING_DIR=${list_directory}"
              "-DTEST_PROPERTIES=${list_properties}"
              "-DTEST_LIST=${list_name}_TESTS"
              "-DCTEST_FILE=${list_tests_file}"
              "-DTEST_DISCOVERY_TIMEOUT=${list_timeout}"
              -P "${list_gtest_script}"
      WORKING_DIRECTORY "${list_directory}"
      TIMEOUT ${list_script_timeout}
      RESULT_VARIABLE list_result
      OUTPUT_VARIABLE list_output
      ERROR_VARIABLE list_output)
    if(list_result EQUAL 0 AND EXISTS "${list_tests_file}")
      break()
    endif()
    file(REMOVE "${list_tests_file}")
    message(WARNING "${list_name}: listing its tests failed (try ${list_try} of ${list_tries}, "
                    "${list_result}):\n${list_output}")
  endforeach()
endif()

if(EXISTS "${list_tests_file}")
  include("${list_tests_file}")
else()
  # Its tests could not be listed: it runs whole, as one test.
  add_test(${list_name}_UNLISTED ${list_emulator} "${list_executable}")
  set_tests_properties(${list_name}_UNLISTED PROPERTIES
    WORKING_DIRECTORY "${list_directory}" ${list_properties})
endif()
