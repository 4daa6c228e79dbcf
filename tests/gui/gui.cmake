# The windows of the panel, the core behind them faked, on the offscreen platform; and the panel as an
# ordinary user runs it on the Linux platform.
find_package(Qt6 REQUIRED COMPONENTS Test)
runner_panel_tests(gui_tests offscreen gui/panel_user_test.cpp)
target_compile_definitions(gui_tests PRIVATE RUNNER_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
