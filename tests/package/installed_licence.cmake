# Installs the build into a folder of its own and checks that the licence goes
# with it: share/doc/rs485-debugger/copyright in Debian's machine-readable
# format, naming the copyright holder of LICENSE and carrying its MIT text
# word for word.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<empty folder> -DLICENSE=<LICENSE> -P installed_licence.cmake
include("${CMAKE_CURRENT_LIST_DIR}/InstallInto.cmake")

set(copyright "${PREFIX}/share/doc/rs485-debugger/copyright")
if(NOT EXISTS "${copyright}")
  message(FATAL_ERROR "not installed: ${copyright}")
endif()
file(READ "${copyright}" text)
file(READ "${LICENSE}" license)

if(NOT license MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "LICENSE is not the MIT licence with one copyright line")
endif()
set(holder "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" body)

foreach(field
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "\nFiles: \\*\nCopyright: ${holder}\nLicense: Expat\n")
  if(NOT text MATCHES "${field}")
    message(FATAL_ERROR "${copyright} lacks \"${field}\":\n${text}")
  endif()
endforeach()

# The licence text back from its continuation lines (" text", " ." for an
# empty line).
string(REGEX REPLACE "^.*\nLicense: Expat\n" "" stanza "${text}")
string(REGEX REPLACE "\n \\.\n" "\n\n" stanza "${stanza}")
string(REGEX REPLACE "(^|\n) " "\\1" stanza "${stanza}")
string(STRIP "${stanza}" stanza)
if(NOT stanza STREQUAL body)
  message(FATAL_ERROR "the licence text in ${copyright} differs from LICENSE:\n${stanza}")
endif()
message(STATUS "${copyright}: Expat, ${holder}")
