# Windows suite of the speech commands, run under Wine.
velko_add_gtest(speech_tts_win_test SOURCES tts_win_test.cpp LIBS velko_speech)
target_compile_definitions(speech_tts_win_test PRIVATE VELKO_ARGV_ECHO="$<TARGET_FILE:velko_argv_echo>")
add_dependencies(speech_tts_win_test velko_argv_echo)
