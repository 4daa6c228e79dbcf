# The stand-ins of the Windows tools, run as real programs with a private service registry.
if(TARGET runner_standins)
  add_executable(standins_process_tests process/standins_test.cpp)
  target_link_libraries(standins_process_tests PRIVATE runner_standins_lib runner_platform runner_test_support GTest::gtest_main)
  target_compile_definitions(standins_process_tests PRIVATE
    RUNNER_STANDINS_DIR="$<TARGET_FILE_DIR:runner_standins>")
  add_dependencies(standins_process_tests runner_standins)
  gtest_discover_tests(standins_process_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS process)
endif()
