# Installation of the operator window and its Debian package. Included once,
# from ui/CMakeLists.txt: the project's only include(CPack).
include(GNUInstallDirs)

install(TARGETS rs485-debugger RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/ui/rs485-debugger.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/ui/icons/rs485-debugger.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${PROJECT_SOURCE_DIR}/ui/icons/rs485-debugger.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
endif()

# The licence (MIT, in LICENSE). On Debian it goes in as the package's
# copyright file, in the machine-readable format, where the MIT text is
# called "Expat"; elsewhere LICENSE itself is installed.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE RS485_LICENSE_TEXT)
if(NOT RS485_LICENSE_TEXT MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "LICENSE: no \"Copyright (c) ...\" line followed by the licence text")
endif()
set(RS485_COPYRIGHT "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" RS485_LICENSE_BODY)
# The format's continuation lines: indented by one blank, an empty line as " .".
string(REPLACE "\n\n" "\n.\n" RS485_LICENSE_BODY "${RS485_LICENSE_BODY}")
string(REPLACE "\n" "\n " RS485_LICENSE_BODY "${RS485_LICENSE_BODY}")
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: rs485-debugger

Files: *
Copyright: @RS485_COPYRIGHT@
License: Expat
 @RS485_LICENSE_BODY@
" @ONLY)
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

set(CPACK_PACKAGE_NAME rs485-debugger)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "rs485-debugger developers")
set(CPACK_PACKAGE_CONTACT "rs485-debugger developers <rs485-debugger@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Commissioning tool for a smart pressure transmitter on Modbus RTU over RS-485")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Watches the measured value live, reads and writes the transmitter's address, baud rate, "
    "range, decimal places and unit, and runs single test commands showing the frames in hex. "
    "rs485ctl does the same from the command line, for scripts.")
set(CPACK_GENERATOR DEB)
# The package ships stripped binaries (the debug information stays in the build).
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# The Qt libraries come from dpkg-shlibdeps; the platform plugin and the CJK
# typeface are no linked libraries, so they are named here.
find_program(RS485_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(RS485_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-wqy-zenhei | fonts-noto-cjk")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libqt6widgets6, libqt6gui6, libqt6core6, qt6-qpa-plugins, fonts-wqy-zenhei | fonts-noto-cjk")
endif()
include(CPack)
