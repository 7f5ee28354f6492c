# The speech commands against a fake client: their cost beside the child processes they start.
add_executable(velko_speech_bench "${CMAKE_CURRENT_LIST_DIR}/speech_bench.cpp")
target_link_libraries(velko_speech_bench PRIVATE velko_speech)
