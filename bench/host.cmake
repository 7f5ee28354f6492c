# The shell beside the least WebKitGTK program that does the same job: start-up to
# DOMContentLoaded, idle memory of all its processes, and the cost of one command round trip.
# `bench-host` runs the comparison (as root: it uses private network and mount namespaces).
pkg_check_modules(velko_bench_webkitgtk REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
add_executable(velko_host_baseline "${CMAKE_CURRENT_LIST_DIR}/host/baseline.c")
target_link_libraries(velko_host_baseline PRIVATE PkgConfig::velko_bench_webkitgtk velko_warnings)

# The shell's own share of a round trip: the native channel code, without a webview.
add_executable(velko_channel_bench "${CMAKE_CURRENT_LIST_DIR}/host/channel_bench.cpp")
target_link_libraries(velko_channel_bench PRIVATE velko_host_core)

add_custom_target(bench-host
  COMMAND "${CMAKE_CURRENT_LIST_DIR}/host/run.sh" $<TARGET_FILE:velko-voting> $<TARGET_FILE:velko_host_baseline>
  COMMAND $<TARGET_FILE:velko_channel_bench>
  DEPENDS velko-voting velko_host_baseline velko_channel_bench
  USES_TERMINAL
  COMMENT "Comparing the shell with the baseline WebKitGTK program")
