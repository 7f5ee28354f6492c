option(VELKO_WERROR "Treat compiler warnings as errors" OFF)

add_library(velko_warnings INTERFACE)
target_compile_options(velko_warnings INTERFACE -Wall -Wextra -Wpedantic $<$<BOOL:${VELKO_WERROR}>:-Werror>)
# GCC 12 reports moves of std::optional<std::string> members as "maybe uninitialized", and
# std::string appends as overlapping copies (-Wrestrict, GCC bug 105329), in optimised builds;
# the reports are false and would make every release build fail under -Werror.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(velko_warnings INTERFACE -Wno-maybe-uninitialized -Wno-restrict)
endif()
