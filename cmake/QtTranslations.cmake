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
