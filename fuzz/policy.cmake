velko_add_fuzzer(policy_fuzzer "${CMAKE_CURRENT_LIST_DIR}/policy_fuzzer.cpp")
target_link_libraries(policy_fuzzer PRIVATE velko_policy velko_common)
# The fuzzer steers by coverage, so the code under test needs the instrumentation too, not only
# the fuzzer's own file.
foreach(library velko_policy velko_urlpattern velko_url)
  target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link)
endforeach()
