# The installer transfer through the real command channel of the shell, in a real window, beside
# the bare WebKitGTK program (bench/host.cmake): throughput and peak memory. Needs root (private
# network and mount namespaces); run it with `cmake --build --preset dev --target update_channel_bench`.
add_custom_target(update_channel_bench
  COMMAND "${CMAKE_CURRENT_LIST_DIR}/update_channel/run.sh" $<TARGET_FILE:velko-voting> $<TARGET_FILE:velko_host_baseline>
  DEPENDS velko-voting velko_host_baseline
  USES_TERMINAL
  VERBATIM)
