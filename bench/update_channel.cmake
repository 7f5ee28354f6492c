# The installer transfer through the real command channel of the shell, in a real window:
# throughput beside the channel's floor, and the shell's peak memory. Needs root (private
# network and mount namespaces); run it with `cmake --build --preset dev --target update_channel_bench`.
add_custom_target(update_channel_bench
  COMMAND "${CMAKE_CURRENT_LIST_DIR}/update_channel/run.sh" $<TARGET_FILE:velko-voting>
  DEPENDS velko-voting
  USES_TERMINAL
  VERBATIM)
