# runnerctl run as a child against a runtime of fake servers and the stand-ins of the service tools.
add_executable(cli_process_tests process/cli_test.cpp)
target_link_libraries(cli_process_tests PRIVATE runner_options runner_test_support GTest::gtest_main)
target_compile_definitions(cli_process_tests PRIVATE
  RUNNERCTL_PATH="$<TARGET_FILE:runnerctl>"
  STANDINS_DIR="${CMAKE_BINARY_DIR}/tools/posix/bin"
  RUNNER_LANGUAGES_DIR="${PROJECT_SOURCE_DIR}/runtime/runner/languages")
add_dependencies(cli_process_tests runnerctl runner_standins)
gtest_discover_tests(cli_process_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS process)

# Its command-line parser and terminal stream alone.
add_executable(cli_unit_tests process/cli_unit_test.cpp)
target_link_libraries(cli_unit_tests PRIVATE runner_cli GTest::gtest_main)
gtest_discover_tests(cli_unit_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)
