# The folder a Windows user runs, made by `cmake --install build-win --prefix DIR`: the programs, and
# for the panel what a clean Windows lacks beside it, nothing else:
#   runner.exe runnerctl.exe                    the panel and its command-line twin
#   Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll ...   Qt (shared, as its licence asks of a shipped program)
#   platforms/qwindows.dll                      Qt's windows platform plugin
#   styles/qwindowsvistastyle.dll               the native look
#   translations/qtbase_{zh_CN,zh_TW,en}.qm     Qt's own texts (standard buttons, context menus)
#   libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll   the compiler's runtime, which Qt's DLLs use
# The programs go beside the runtime's folders (apache\, mysql\, php\, runner\, ...). tests/win32
# reads the import table of every file here and fails on a DLL that is neither here nor Windows' own.
install(TARGETS runnerctl RUNTIME DESTINATION .)

if(TARGET runner)
  install(TARGETS runner RUNTIME DESTINATION .)

  # Qt's DLLs: the modules the panel and the plugins below import (the import check proves the list
  # complete; Qt's OpenGL module is imported by none of them).
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
  foreach(module Core Gui Widgets)
    install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION .)
  endforeach()
  install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
  install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)

  # Qt's texts in the panel's three languages. The .qm files are the same on every system: they come
  # from the build machine's Qt translations of the same version (package qt6-translations-l10n).
  find_path(RUNNER_QT_TRANSLATIONS qtbase_zh_CN.qm PATHS /usr/share/qt6/translations NO_CMAKE_FIND_ROOT_PATH
            NO_DEFAULT_PATH)
  if(RUNNER_QT_TRANSLATIONS)
    foreach(language zh_CN zh_TW en)
      install(FILES ${RUNNER_QT_TRANSLATIONS}/qtbase_${language}.qm DESTINATION translations)
    endforeach()
  else()
    message(NOTICE "Qt's translations (qt6-translations-l10n) not found: the Windows folder has none")
  endif()

  # The compiler's runtime, as the compiler itself finds it.
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE path
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
      message(FATAL_ERROR "The compiler's runtime ${dll} was not found (${CMAKE_CXX_COMPILER} -print-file-name)")
    endif()
    install(FILES ${path} DESTINATION .)
  endforeach()
endif()

# What a user downloads carries no debug information: every program and DLL this install put in place
# is stripped there (about 62 MB become 26 MB; libstdc++-6.dll alone 23.7 MB become 2 MB). Only the
# files of this install: a folder installed into may hold other programs.
if(NOT CMAKE_STRIP)
  message(FATAL_ERROR "No strip program for the Windows folder (binutils-mingw-w64)")
endif()
install(CODE "
  foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    if(file MATCHES [[\\.(exe|dll)$]])
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${file}\" RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR \"Cannot strip \${file}\")
      endif()
    endif()
  endforeach()
")

# The zip a user downloads, runner-<version>-windows-x64.zip: the installed folder's files at its top
# level, to be put beside the runtime's folders (`cpack` in the build folder makes it).
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME runner)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME runner-${PROJECT_VERSION}-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)
