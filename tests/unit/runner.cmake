# Lines, patterns, the command runner, templates and port rewriting, against the fakes.
add_executable(runner_unit_tests
  unit/lines_regex_test.cpp
  unit/files_test.cpp
  unit/command_runner_test.cpp
  unit/templates_ports_test.cpp
  $<$<NOT:$<PLATFORM_ID:Windows>>:unit/lines_posix_test.cpp>
)
target_include_directories(runner_unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(runner_unit_tests PRIVATE runner_test_support GTest::gtest_main)
target_compile_definitions(runner_unit_tests PRIVATE RUNNER_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
gtest_discover_tests(runner_unit_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)
