# The texts of the main window (no Qt).
add_executable(texts_unit_tests unit/texts_test.cpp)
target_include_directories(texts_unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(texts_unit_tests PRIVATE runner_test_support GTest::gtest_main)
gtest_discover_tests(texts_unit_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)
