# The Windows backends against the system under Wine, with a child program of their own. Paths of the
# build reach the tests through Wine's drive Z:, which is the Linux root.
add_executable(win_child win32/child.cpp)
target_link_libraries(win_child PRIVATE runner_sys shell32)

# With the programs' own manifest (the UTF-8 code page), as the launcher runs in runner.exe and runnerctl.exe.
add_executable(win_backend_tests win32/backend_test.cpp ${CMAKE_BINARY_DIR}/generated/runnerctl.rc)
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/runnerctl.rc TARGET_DIRECTORY win_backend_tests
                            PROPERTIES OBJECT_DEPENDS ${CMAKE_BINARY_DIR}/generated/runnerctl.manifest)
target_compile_definitions(win_backend_tests PRIVATE CHILD_PATH="Z:$<TARGET_FILE:win_child>")
target_link_libraries(win_backend_tests PRIVATE runner_test_support runner_platform GTest::gtest_main ws2_32)
add_dependencies(win_backend_tests win_child)
gtest_discover_tests(win_backend_tests DISCOVERY_MODE PRE_TEST)

# runnerctl.exe end to end against the service manager, with the stand-in servers and sc.exe.
add_executable(win_runnerctl_tests win32/runnerctl_test.cpp)
target_compile_definitions(win_runnerctl_tests PRIVATE
  RUNNERCTL_PATH="Z:$<TARGET_FILE:runnerctl>"
  CHILD_PATH="Z:$<TARGET_FILE:win_child>"
  STANDINS_DIR="Z:${CMAKE_BINARY_DIR}/tools/win32/bin")
target_link_libraries(win_runnerctl_tests PRIVATE runner_test_support runner_platform GTest::gtest_main ws2_32)
add_dependencies(win_runnerctl_tests runnerctl runner_win_standins win_child)
gtest_discover_tests(win_runnerctl_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 600)

# The debug console, with its host program; runs under xvfb-run (a console needs a display under Wine).
add_executable(win_console_host win32/console_host.cpp)
target_link_libraries(win_console_host PRIVATE runner_platform)
add_executable(win_console_tests win32/console_test.cpp)
target_compile_definitions(win_console_tests PRIVATE CONSOLE_HOST_PATH="Z:$<TARGET_FILE:win_console_host>")
target_link_libraries(win_console_tests PRIVATE runner_cli runner_platform GTest::gtest_main)
add_dependencies(win_console_tests win_console_host)
gtest_discover_tests(win_console_tests DISCOVERY_MODE PRE_TEST)
