# Windows suites of the installer folder, Authenticode and the update commands, run under Wine.
# The test installers and certificates are made once per run, before the tests that need them.
set(win_update_fixtures "${CMAKE_CURRENT_BINARY_DIR}/windows-fixtures")
add_test(NAME update_make_windows_fixtures
         COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/make-windows-fixtures.sh" "${win_update_fixtures}")
set_tests_properties(update_make_windows_fixtures PROPERTIES FIXTURES_SETUP win_update_fixtures LABELS windows)

add_executable(update_authenticode_win_test authenticode_win_test.cpp)
add_executable(update_win_test update_win_test.cpp)
foreach(name update_authenticode_win_test update_win_test)
  target_link_libraries(${name} PRIVATE velko_update GTest::gtest GTest::gtest_main velko_test_support velko_common)
  target_compile_definitions(${name} PRIVATE VELKO_WIN_UPDATE_FIXTURES="${win_update_fixtures}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS windows FIXTURES_REQUIRED win_update_fixtures)
endforeach()
