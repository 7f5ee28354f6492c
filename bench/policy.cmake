add_executable(policy_bench "${CMAKE_CURRENT_LIST_DIR}/policy_bench.cpp")
target_link_libraries(policy_bench PRIVATE velko_policy velko_common)
