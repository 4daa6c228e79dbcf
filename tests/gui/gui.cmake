# The windows of the panel on the offscreen platform, the core behind them faked.
find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(gui_tests
  gui/gui_main.cpp
  gui/main_form_test.cpp
  gui/dialogs_test.cpp
  gui/panel_user_test.cpp
  gui/honest_state_test.cpp
)
target_include_directories(gui_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support ${CMAKE_CURRENT_SOURCE_DIR}/gui)
target_link_libraries(gui_tests PRIVATE runner_gui runner_test_support Qt6::Test GTest::gmock GTest::gtest)
target_compile_definitions(gui_tests PRIVATE RUNNER_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
set_target_properties(gui_tests PROPERTIES AUTOMOC ON)
gtest_discover_tests(gui_tests DISCOVERY_MODE PRE_TEST
  PROPERTIES LABELS gui ENVIRONMENT QT_QPA_PLATFORM=offscreen)
