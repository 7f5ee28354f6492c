# What the Windows target needs beyond its toolchain file.

# Test programs run under Wine, in a prefix of the build tree's own that the runner makes on
# first use; CTest and gtest_discover_tests put this in front of every test command.
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/scripts/wine-run;${PROJECT_BINARY_DIR}/wine-prefix")
endif()

# Unicode APIs throughout (CreateProcessW, not CreateProcessA), and no min/max macros.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
