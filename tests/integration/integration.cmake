# End-to-end tests: the core flows on the real platform, driving Debian's Apache, MariaDB and PHP in
# a runtime laid out by scripts/layout-runtime.sh (free high loopback ports, a private service
# registry). The runtime is laid out once per CTest run by the fixture test integration_world_setup
# and stopped and removed by integration_world_teardown, also when tests failed.
if(TARGET runner_standins)
  add_executable(integration_tests
    integration/main.cpp
    integration/world.cpp
    integration/call_order.cpp
    integration/stack_test.cpp
  )
  target_include_directories(integration_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
  target_link_libraries(integration_tests PRIVATE runner_test_support runner_platform runner_standins_lib)
  target_compile_definitions(integration_tests PRIVATE
    RUNNER_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    RUNNER_BUILD_DIR="${CMAKE_BINARY_DIR}"
    RUNNER_IT_WORLD_FILE="${CMAKE_CURRENT_BINARY_DIR}/integration_world.txt")
  # The layout copies the stand-ins and runnerctl into the runtime; runnerctl writes its ports.
  add_dependencies(integration_tests runner_standins runnerctl)

  add_test(NAME integration_world_setup COMMAND integration_tests --world-setup)
  add_test(NAME integration_world_teardown COMMAND integration_tests --world-teardown)
  set_tests_properties(integration_world_setup PROPERTIES
    FIXTURES_SETUP integration_world RESOURCE_LOCK integration_world LABELS integration TIMEOUT 300)
  set_tests_properties(integration_world_teardown PROPERTIES
    FIXTURES_CLEANUP integration_world RESOURCE_LOCK integration_world LABELS integration TIMEOUT 300)
  gtest_discover_tests(integration_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS integration FIXTURES_REQUIRED integration_world RESOURCE_LOCK integration_world
               TIMEOUT 300)
endif()

# The same tests run by an ordinary user (under root: an account made for it). It lays out a world of
# its own, so it shares nothing with the fixture above.
if(TARGET runner_standins)
  add_test(NAME integration_as_ordinary_user
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/integration/as_ordinary_user.sh $<TARGET_FILE:integration_tests>)
  set_tests_properties(integration_as_ordinary_user PROPERTIES
    LABELS integration SKIP_RETURN_CODE 77 TIMEOUT 900 RESOURCE_LOCK integration_world)
endif()

# Serving other computers, seen from another computer: two network namespaces of the test's own
# joined by a veth pair, a runtime of its own on the server side (root only; skipped otherwise).
if(TARGET runner_standins AND TARGET runnerctl)
  add_test(NAME integration_serve_network
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/integration/serve_network.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(integration_serve_network PROPERTIES
    LABELS integration SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()
