# The panel for Windows: the folder `cmake --install` makes for a Windows user, checked file by file and
# import by import, and the panel itself driven under Wine on a virtual display.

# A test program that uses Qt runs from a folder holding what the installed panel has beside it: Qt's
# DLLs, the platform plugin and the style, the compiler's runtime (Wine, like Windows, looks for DLLs in
# the program's folder first).
function(runner_beside_qt target)
  set(dir $<TARGET_FILE_DIR:${target}>)
  set(files)
  foreach(module Core Gui Widgets Test)
    list(APPEND files $<TARGET_FILE:Qt6::${module}>)
  endforeach()
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE path
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND files ${path})
  endforeach()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${files} ${dir}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/platforms ${dir}/styles
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> ${dir}/platforms
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> ${dir}/styles
    VERBATIM)
endfunction()

find_package(Qt6 REQUIRED COMPONENTS Test)

# The distribution folder: exactly the files it should hold, the panel's resources, and no import
# that a clean Windows would miss.
add_test(NAME win_distribution_folder
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/win32/distribution_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION}
          ${CMAKE_SOURCE_DIR}/scripts/check-windows-imports.sh)
set_tests_properties(win_distribution_folder PROPERTIES LABELS windows)

# runner's windows on the windows platform plugin, driving Wine's service manager.
add_executable(win_panel_tests win32/panel_test.cpp)
set_target_properties(win_panel_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/panel)
target_compile_definitions(win_panel_tests PRIVATE
  RUNNERCTL_PATH="Z:$<TARGET_FILE:runnerctl>"
  STANDINS_DIR="Z:${CMAKE_BINARY_DIR}/tools/win32/bin")
target_link_libraries(win_panel_tests PRIVATE runner_gui runner_native runner_test_support Qt6::Test GTest::gtest
                                              ws2_32)
add_dependencies(win_panel_tests runnerctl runner_win_standins)
runner_beside_qt(win_panel_tests)
gtest_discover_tests(win_panel_tests DISCOVERY_MODE PRE_TEST
  PROPERTIES TIMEOUT 600 ENVIRONMENT QT_QPA_PLATFORM=windows)

# The panel's own tests (its windows on a faked core) on the windows platform plugin, as a Windows
# user sees them.
runner_panel_tests(win_gui_tests windows)
set_target_properties(win_gui_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/gui)
runner_beside_qt(win_gui_tests)
