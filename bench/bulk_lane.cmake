# What refused requests to the bulk lane's scheme cost the shell: the UI process's peak memory
# while a frame of another origin posts large bodies to it. Needs root (private network and
# mount namespaces); run it with `cmake --build --preset dev --target bulk_lane_bench`.
add_custom_target(bulk_lane_bench
  COMMAND "${CMAKE_CURRENT_LIST_DIR}/bulk_lane/run.sh" $<TARGET_FILE:velko-voting>
  DEPENDS velko-voting
  USES_TERMINAL
  VERBATIM)
