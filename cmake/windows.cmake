# What the Windows target needs beyond its toolchain file.

# Test programs run under Wine, in a prefix of the build tree's own that the runner makes on
# first use; CTest and gtest_discover_tests put this in front of every test command.
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/scripts/wine-run;${PROJECT_BINARY_DIR}/wine-prefix")
endif()

# Unicode APIs throughout (CreateProcessW, not CreateProcessA), and no min/max macros.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)

# The linker writes the time of the link into every program's header unless SOURCE_DATE_EPOCH
# gives one: the release's, so that two builds of one commit give the same program.
set(CMAKE_C_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;SOURCE_DATE_EPOCH=${VELKO_SOURCE_DATE_EPOCH}")
set(CMAKE_CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;SOURCE_DATE_EPOCH=${VELKO_SOURCE_DATE_EPOCH}")
