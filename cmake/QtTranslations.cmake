# rs485_find_qtbase_translation(<var> <language>): the path of Qt's own
# translation qtbase_<language>.qm (the texts of Qt's standard buttons and
# dialogs). The program carries it in its resources, so the folder is only
# needed at build time. Looked for in RS485_QT_TRANSLATIONS_DIR, then in the
# translations folder of the Qt in use (as its CMake package and qmake name
# it), then in Debian's /usr/share/qt6/translations (qt6-translations-l10n).
# The file is the same on every platform, so a cross build may take the build
# machine's. Stops the configuration with a clear message when it is missing.
set(RS485_QT_TRANSLATIONS_DIR "" CACHE PATH
    "Folder holding Qt's own translations (qtbase_zh_CN.qm); empty: ask Qt")

function(rs485_find_qtbase_translation out language)
  set(name qtbase_${language}.qm)
  set(dirs)
  if(RS485_QT_TRANSLATIONS_DIR)
    list(APPEND dirs "${RS485_QT_TRANSLATIONS_DIR}")
  endif()
  if(QT6_INSTALL_PREFIX AND QT6_INSTALL_TRANSLATIONS)
    list(APPEND dirs "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}")
  endif()
  if(TARGET Qt6::qmake)
    get_target_property(qmake Qt6::qmake IMPORTED_LOCATION)
    if(qmake)
      execute_process(COMMAND "${qmake}" -query QT_INSTALL_TRANSLATIONS
                      OUTPUT_VARIABLE queried OUTPUT_STRIP_TRAILING_WHITESPACE
                      RESULT_VARIABLE status ERROR_QUIET)
      if(status EQUAL 0 AND queried)
        list(APPEND dirs "${queried}")
      endif()
    endif()
  endif()
  list(APPEND dirs /usr/share/qt6/translations)
  foreach(dir IN LISTS dirs)
    if(EXISTS "${dir}/${name}")
      set(${out} "${dir}/${name}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  list(JOIN dirs "\n    " looked)
  message(FATAL_ERROR
    "Qt's own translation ${name} was not found. Looked in:\n    ${looked}\n"
    "The program carries it so that Qt's standard buttons read in Chinese. Install it "
    "(Debian: apt-get install qt6-translations-l10n; Qt's installer: the translations "
    "of Qt) or set RS485_QT_TRANSLATIONS_DIR to the folder that holds it.")
endfunction()

# rs485_find_lrelease(<var>): Qt Linguist's lrelease, which turns the .ts files
# of ui/i18n into the .qm files the program carries. Qt's LinguistTools
# package names it where it is installed; else lrelease of the Qt in use or of
# the build machine (Debian: qt6-l10n-tools), which serves a cross build as
# well, the .qm files being the same on every platform.
set(RS485_LRELEASE "" CACHE FILEPATH "Qt Linguist's lrelease; empty: look for it")

function(rs485_find_lrelease out)
  if(RS485_LRELEASE)
    set(${out} "${RS485_LRELEASE}" PARENT_SCOPE)
    return()
  endif()
  find_package(Qt6 QUIET OPTIONAL_COMPONENTS LinguistTools)
  if(TARGET Qt6::lrelease)
    set(${out} "$<TARGET_FILE:Qt6::lrelease>" PARENT_SCOPE)
    return()
  endif()
  set(hints /usr/lib/qt6/bin)
  if(QT_HOST_PATH)
    list(PREPEND hints "${QT_HOST_PATH}/bin" "${QT_HOST_PATH}/lib/qt6/bin")
  endif()
  if(QT6_INSTALL_PREFIX AND QT6_INSTALL_BINS)
    list(PREPEND hints "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
  endif()
  find_program(RS485_LRELEASE_FOUND NAMES lrelease-qt6 lrelease HINTS ${hints}
               NO_CMAKE_FIND_ROOT_PATH)
  if(NOT RS485_LRELEASE_FOUND)
    message(FATAL_ERROR
      "Qt Linguist's lrelease was not found (looked in ${hints} and on the PATH). It "
      "builds the window's English texts. Install it (Debian: apt-get install "
      "qt6-l10n-tools) or set RS485_LRELEASE to it.")
  endif()
  set(${out} "${RS485_LRELEASE_FOUND}" PARENT_SCOPE)
endfunction()
