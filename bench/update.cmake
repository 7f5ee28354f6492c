# The update commands' hot path: decoding the Base64 chunks the page sends.
add_executable(update_base64_bench "${CMAKE_CURRENT_LIST_DIR}/update/base64_bench.cpp")
target_link_libraries(update_base64_bench PRIVATE velko_update)

# The AppImage digest: SHA-256 over the whole file, read in the verifier's blocks.
add_executable(update_sha256_bench "${CMAKE_CURRENT_LIST_DIR}/update/sha256_bench.cpp")
target_link_libraries(update_sha256_bench PRIVATE velko_update)
