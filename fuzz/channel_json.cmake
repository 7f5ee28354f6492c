velko_add_fuzzer(channel_json_fuzzer channel_json_fuzzer.cpp)
target_link_libraries(channel_json_fuzzer PRIVATE velko_host_core)
# Coverage instrumentation for the channel's reader, so the fuzzer is guided through it.
target_compile_options(velko_host_core PRIVATE -fsanitize=fuzzer-no-link)
