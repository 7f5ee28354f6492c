# Windows suites of the process layer, run under Wine like the rest.
add_executable(velko_argv_echo argv_echo_win.cpp)
target_link_options(velko_argv_echo PRIVATE -municode)
target_link_libraries(velko_argv_echo PRIVATE velko_common shell32)

velko_add_gtest(os_process_win_test SOURCES process_win_test.cpp temp_path_win_test.cpp LIBS velko_os shell32)
target_compile_definitions(os_process_win_test PRIVATE VELKO_ARGV_ECHO="$<TARGET_FILE:velko_argv_echo>")
add_dependencies(os_process_win_test velko_argv_echo)
