# The foundation of the core: texts, format, output, INI reader, settings, layout, catalog, protection,
# the signal type.
add_executable(foundation_unit_tests
  unit/text_test.cpp
  unit/format_output_test.cpp
  unit/inifile_test.cpp
  unit/settings_test.cpp
  unit/layout_test.cpp
  unit/my_php_test.cpp
  unit/catalog_test.cpp
  unit/signal_test.cpp
)
target_include_directories(foundation_unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(foundation_unit_tests PRIVATE runner_test_support GTest::gtest_main)
gtest_discover_tests(foundation_unit_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)

# The system's tricks, linked alone: the stand-ins and the tests link them without the core.
if(WIN32)
  add_executable(sys_unit_tests unit/sys_test.cpp)
else()
  add_executable(sys_unit_tests unit/sys_test.cpp unit/sys_posix_test.cpp)
endif()
target_link_libraries(sys_unit_tests PRIVATE runner_sys GTest::gtest_main)
gtest_discover_tests(sys_unit_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)

# The POSIX protection of the stored password and the secure random source (Windows: tests/win32).
if(NOT WIN32)
  add_executable(protect_unit_tests unit/protect_test.cpp)
  target_link_libraries(protect_unit_tests PRIVATE runner_platform runner_test_support GTest::gtest_main)
  gtest_discover_tests(protect_unit_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)
endif()

# The shipped language files against the texts the sources look up.
add_executable(language_files_tests unit/language_files_test.cpp)
target_include_directories(language_files_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_compile_definitions(language_files_tests PRIVATE RUNNER_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(language_files_tests PRIVATE runner_test_support GTest::gtest_main)
gtest_discover_tests(language_files_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)
