# A program of the panel's tests whose windows run on a faked core, on the Qt platform PLATFORM, with
# any further sources: one list for both systems.
function(runner_panel_tests target platform)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  add_executable(${target}
    gui/gui_main.cpp
    gui/main_form_test.cpp
    gui/dialogs_test.cpp
    gui/honest_state_test.cpp
    ${ARGN}
  )
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support ${CMAKE_CURRENT_SOURCE_DIR}/gui)
  target_link_libraries(${target} PRIVATE runner_gui runner_test_support Qt6::Test GTest::gmock GTest::gtest)
  target_compile_definitions(${target} PRIVATE RUNNER_TEST_QPA_PLATFORM="${platform}")
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES LABELS gui)
endfunction()
