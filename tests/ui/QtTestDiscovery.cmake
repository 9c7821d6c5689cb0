# rs485_discover_qt_tests(NAME <ctest name> TARGET <Qt Test executable>
#                         LABELS <label> TIMEOUT <seconds> ENVIRONMENT <VAR=VALUE>...
#                         [PICTURES <function>...] [SERIAL <function>...])
# Registers each data row (or each function without rows) of a Qt Test
# executable as a CTest entry of its own, "<name>/<function>[/<row>]", so
# that CTest runs them in parallel instead of one process running them all
# in series. The rows are listed when CTest starts (the executable's
# -datatags), so a new function or row is picked up without reconfiguring.
# An executable that cannot list its rows gets one entry that runs it whole,
# which then fails with its own output. The PICTURES functions make pictures
# for the documentation (scripts/pictures.sh runs them) and are no entries;
# the SERIAL ones take RS485_TIMING_TEST_SLOTS of CTest's slots.
function(rs485_discover_qt_tests)
  cmake_parse_arguments(ARG "" "NAME;TARGET;LABELS;TIMEOUT" "ENVIRONMENT;PICTURES;SERIAL" ${ARGN})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_rows.cmake)
  # One bracket argument per value, so that the environment's list stays one.
  set(properties "LABELS [==[${ARG_LABELS}]==] TIMEOUT [==[${ARG_TIMEOUT}]==] ENVIRONMENT [==[${ARG_ENVIRONMENT}]==]")
  file(GENERATE OUTPUT ${script} CONTENT "# Written by CMake: lists the rows of ${ARG_NAME} when CTest starts.
set(exe [==[$<TARGET_FILE:${ARG_TARGET}>]==])
set(name [==[${ARG_NAME}]==])
set(environment [==[${ARG_ENVIRONMENT}]==])
set(pictures [==[${ARG_PICTURES}]==])
set(serial [==[${ARG_SERIAL}]==])
execute_process(COMMAND [==[${CMAKE_COMMAND}]==] -E env \${environment} \"\${exe}\" -datatags
                OUTPUT_VARIABLE rows ERROR_QUIET RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0 OR rows STREQUAL \"\")
  add_test(\"\${name}\" \"\${exe}\")
  set_tests_properties(\"\${name}\" PROPERTIES ${properties})
  return()
endif()
string(REPLACE \";\" \",\" rows \"\${rows}\")
string(REPLACE \"\\n\" \";\" rows \"\${rows}\")
foreach(row IN LISTS rows)
  if(NOT row MATCHES \"^[^ ]+ ([^ ]+)( (.+))?$\")
    continue()
  endif()
  set(function \"\${CMAKE_MATCH_1}\")
  set(tag \"\${CMAKE_MATCH_3}\")
  list(FIND pictures \"\${function}\" picture)
  if(picture GREATER -1)
    continue()
  endif()
  if(tag STREQUAL \"\")
    set(test \"\${name}/\${function}\")
    set(argument \"\${function}\")
  else()
    set(test \"\${name}/\${function}/\${tag}\")
    set(argument \"\${function}:\${tag}\")
  endif()
  add_test(\"\${test}\" \"\${exe}\" \"\${argument}\")
  set_tests_properties(\"\${test}\" PROPERTIES ${properties})
  list(FIND serial \"\${function}\" alone)
  if(alone GREATER -1)
    set_tests_properties(\"\${test}\" PROPERTIES PROCESSORS ${RS485_TIMING_TEST_SLOTS})
  endif()
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
