velko_add_fuzzer(url_fuzzer url_fuzzer.cpp)
target_link_libraries(url_fuzzer PRIVATE velko_url)
# Coverage instrumentation for the parser itself, so the fuzzer is guided through it.
target_compile_options(velko_url PRIVATE -fsanitize=fuzzer-no-link)
