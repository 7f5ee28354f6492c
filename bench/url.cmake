add_executable(url_bench "${CMAKE_CURRENT_LIST_DIR}/url_bench.cpp")
target_link_libraries(url_bench PRIVATE velko_url)
