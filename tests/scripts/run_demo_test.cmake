# scripts/run-demo.sh without a display, twice, against the built program and
# simulator: each run must end by itself, succeed (the script itself checks
# that the program opened the simulator's terminal and that a poll was
# answered before it takes the picture), and name a new PNG of its own in the
# folder asked for, showing the window with the lamp lit green. The script ends
# the window by SIGTERM with the port open: the window's lock file, in a lock
# folder of this test's own, must be gone with it.
#   cmake -DSCRIPT=<run-demo.sh> -DBIN=<folder of the executables>
#         -DPICTURES=<folder> -P run_demo_test.cmake
cmake_minimum_required(VERSION 3.21)
foreach(tool Xvfb xdotool import convert)
  find_program(found_${tool} ${tool})
  if(NOT found_${tool})
    # Under CI a test that cannot run fails; elsewhere it is skipped.
    if("$ENV{CI}" STREQUAL "true")
      message(FATAL_ERROR "${tool} is not installed: the demo cannot run")
    endif()
    message("SKIPPED: ${tool} is not installed")
    return()
  endif()
endforeach()

# In the sanitizer pass: the X keyboard library (libxkbcommon-x11, which only
# Qt's xcb platform loads) calls strndup on a buffer that is not terminated
# within its allocation. strict_string_checks demands the terminator and
# reports it at start-up; the other checks stay on.
if(DEFINED ENV{ASAN_OPTIONS})
  set(ENV{ASAN_OPTIONS} "$ENV{ASAN_OPTIONS}:strict_string_checks=0")
endif()

# The form's layout as the program prints it: "name left top width height"
# in twips, the first line the client area.
execute_process(COMMAND "${BIN}/rs485-debugger" --layout OUTPUT_VARIABLE layout
                RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT layout MATCHES "Client 0 0 ([0-9]+) ([0-9]+)\n")
  message(FATAL_ERROR "rs485-debugger --layout: ${result}\n${layout}")
endif()
set(client_width ${CMAKE_MATCH_1})
set(client_height ${CMAKE_MATCH_2})
if(NOT layout MATCHES "\nShape1 ([0-9]+) ([0-9]+) ([0-9]+) ([0-9]+)\n")
  message(FATAL_ERROR "no Shape1 in the layout:\n${layout}")
endif()
math(EXPR lamp_x "${CMAKE_MATCH_1} + ${CMAKE_MATCH_3} / 2")
math(EXPR lamp_y "${CMAKE_MATCH_2} + ${CMAKE_MATCH_4} / 2")
# The status line below the client area: the layout's last line.
if(NOT layout MATCHES "\nStatusBar 0 [0-9]+ [0-9]+ ([0-9]+)\n")
  message(FATAL_ERROR "no StatusBar in the layout:\n${layout}")
endif()
set(status_height ${CMAKE_MATCH_1})

file(REMOVE_RECURSE "${PICTURES}")
set(locks "${PICTURES}-locks")
file(REMOVE_RECURSE "${locks}")
file(MAKE_DIRECTORY "${locks}")
set(pictures)
foreach(run 1 2)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
            "RS485_DEMO_BIN=${BIN}" "RS485_DEMO_PICTURES=${PICTURES}"
            "RS485_LOCK_DIR=${locks}" bash "${SCRIPT}"
    TIMEOUT 60 RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "run ${run}: ${result}\n${out}\n${err}")
  endif()
  if(NOT out MATCHES "Picture of the window: ([^\n]+\\.png)")
    message(FATAL_ERROR "run ${run} does not say where the picture is:\n${out}")
  endif()
  set(picture "${CMAKE_MATCH_1}")
  file(GLOB left "${locks}/LCK..*")
  if(left)
    message(FATAL_ERROR "run ${run}: the window ended by SIGTERM left its lock file behind: ${left}")
  endif()
  get_filename_component(folder "${picture}" DIRECTORY)
  if(NOT EXISTS "${picture}" OR NOT folder STREQUAL "${PICTURES}")
    message(FATAL_ERROR "run ${run}: no picture ${picture} in ${PICTURES}")
  endif()
  if(picture IN_LIST pictures)
    message(FATAL_ERROR "run ${run} wrote over the picture of the run before: ${picture}")
  endif()
  list(APPEND pictures "${picture}")
  file(READ "${picture}" magic LIMIT 8 HEX)
  if(NOT magic STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "${picture} is no PNG")
  endif()

  # The lamp Shape1's centre, in twips from the top-left of the form's client
  # area as the program's layout table has it, scaled by the picture's width
  # (the window is as wide as the client area). The menu bar lies above the
  # client area, the status line below it; the menu bar takes the rest of the height.
  execute_process(COMMAND convert "${picture}" -format "%w %h"  info:
                  OUTPUT_VARIABLE size OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE " " ";" size "${size}")
  list(GET size 0 width)
  list(GET size 1 height)
  math(EXPR menu "${height} - (${client_height} * ${width} + ${client_width} / 2) / ${client_width} - (${status_height} * ${width} + ${client_width} / 2) / ${client_width}")
  math(EXPR x "${lamp_x} * ${width} / ${client_width}")
  math(EXPR y "${menu} + ${lamp_y} * ${width} / ${client_width}")
  execute_process(COMMAND convert "${picture}" -format "%[fx:int(255*p{${x},${y}}.r)],%[fx:int(255*p{${x},${y}}.g)],%[fx:int(255*p{${x},${y}}.b)]" info:
                  OUTPUT_VARIABLE lamp OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT lamp STREQUAL "0,255,0")
    message(FATAL_ERROR "run ${run}: the lamp in ${picture} at ${x},${y} is ${lamp}, not green")
  endif()
endforeach()
message(STATUS "pictures: ${pictures}")
