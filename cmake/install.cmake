# What `cmake --install` puts under the prefix, so a user can lay out runtimes without the source tree:
#   lib/runner/             the panel (runner-panel), runnerctl and the stand-ins (runner-standin)
#   share/runner/           the runtime distribution, scripts/layout-runtime.sh and the launcher template
#   bin/runner-layout       scripts/layout-runtime.sh under a name for the PATH
#   share/icons/hicolor/scalable/apps/runner.svg   the panel's icon for the desktop
# The panel finds its runtime beside its own executable, so it is not run from lib/runner: the layout
# script copies it into each runtime it lays out (and --desktop-entry adds a launcher for that runtime).
include(GNUInstallDirs)

set(RUNNER_INSTALL_PROGRAMS ${CMAKE_INSTALL_LIBDIR}/runner)
set(RUNNER_INSTALL_DATA ${CMAKE_INSTALL_DATADIR}/runner)

install(TARGETS runnerctl RUNTIME DESTINATION ${RUNNER_INSTALL_PROGRAMS})
if(TARGET runner)
  install(PROGRAMS $<TARGET_FILE:runner> DESTINATION ${RUNNER_INSTALL_PROGRAMS} RENAME runner-panel)
endif()
if(TARGET runner_standins)
  install(TARGETS runner_standins RUNTIME DESTINATION ${RUNNER_INSTALL_PROGRAMS})
endif()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/runtime/ DESTINATION ${RUNNER_INSTALL_DATA}/runtime USE_SOURCE_PERMISSIONS)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/layout-runtime.sh DESTINATION ${RUNNER_INSTALL_DATA}/scripts)
install(FILES ${PROJECT_SOURCE_DIR}/data/runner.desktop.in DESTINATION ${RUNNER_INSTALL_DATA}/data)
install(FILES ${PROJECT_SOURCE_DIR}/data/icons/runner.svg DESTINATION ${RUNNER_INSTALL_DATA}/data/icons)
install(FILES ${PROJECT_SOURCE_DIR}/data/icons/runner.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(CODE "
  set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/runner-layout\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK \"../${RUNNER_INSTALL_DATA}/scripts/layout-runtime.sh\" \"\${link}\" SYMBOLIC)
  message(STATUS \"Installing: \${link}\")
")
