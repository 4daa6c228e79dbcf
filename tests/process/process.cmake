# The POSIX launcher and system backends with real child processes.
add_executable(process_tests
  process/launcher_test.cpp
  process/certificates_test.cpp
)
target_include_directories(process_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(process_tests PRIVATE runner_test_support runner_platform GTest::gtest_main)
gtest_discover_tests(process_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS process)
