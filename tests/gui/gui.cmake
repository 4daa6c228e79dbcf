# The windows of the panel, the core behind them faked, on the offscreen platform; and the panel as an
# ordinary user runs it on the Linux platform.
find_package(Qt6 REQUIRED COMPONENTS Test)
runner_panel_tests(gui_tests offscreen gui/panel_user_test.cpp gui/keyboard_access_test.cpp)
target_compile_definitions(gui_tests PRIVATE RUNNER_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

# The main window on a 1,024 x 600 screen at the scales 1, 1.5 and 2.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/small-screen.json
     "{ \"screens\": [ { \"name\": \"small\", \"x\": 0, \"y\": 0, \"width\": 1024, \"height\": 600, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1 } ] }\n")
add_executable(gui_small_screen_tests gui/gui_main.cpp gui/small_screen_test.cpp)
target_include_directories(gui_small_screen_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support ${CMAKE_CURRENT_SOURCE_DIR}/gui)
target_link_libraries(gui_small_screen_tests PRIVATE runner_gui runner_test_support Qt6::Test GTest::gtest)
target_compile_definitions(gui_small_screen_tests
                           PRIVATE RUNNER_TEST_QPA_PLATFORM="offscreen:configfile=${CMAKE_CURRENT_BINARY_DIR}/small-screen.json"
                                   RUNNER_TEST_QPA_PLATFORM_FIXED)
foreach(scale 1 1.5 2)
  gtest_discover_tests(gui_small_screen_tests TEST_PREFIX "scale${scale}."
                       DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS gui ENVIRONMENT QT_SCALE_FACTOR=${scale})
endforeach()
