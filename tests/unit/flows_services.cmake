# The service flows, the port probe, the prerequisite check and script generation, driven by the fakes.
# runner_platform is linked for the port probe's real-socket cases on 127.0.0.1.
add_executable(flows_services_tests
  unit/service_query_test.cpp
  unit/service_control_test.cpp
  unit/start_stop_test.cpp
  unit/start_failure_test.cpp
  unit/run_state_test.cpp
  unit/port_probe_test.cpp
  unit/prereq_initbat_test.cpp
  unit/network_test.cpp
  unit/third_server_test.cpp
  $<$<NOT:$<PLATFORM_ID:Windows>>:unit/port_probe_posix_test.cpp>
)
target_include_directories(flows_services_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(flows_services_tests PRIVATE runner_test_support runner_platform GTest::gmock GTest::gtest_main)
gtest_discover_tests(flows_services_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)
