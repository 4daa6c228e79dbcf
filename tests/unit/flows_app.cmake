# tests of this area
# Access protection, database password, backup, log folders, links, runtime initialisation, start-up
# and close, all against the fakes (the one secure-random test uses the real source).
add_executable(flows_app_unit_tests
  unit/access_test.cpp
  unit/mysql_password_test.cpp
  unit/backup_logs_test.cpp
  unit/links_test.cpp
  unit/startup_test.cpp
)
target_include_directories(flows_app_unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(flows_app_unit_tests PRIVATE runner_test_support runner_platform GTest::gtest_main)
gtest_discover_tests(flows_app_unit_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)
