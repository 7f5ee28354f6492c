# velko_embed_text(<target> <symbol> <file> [SUBST NAME VALUE ...] [INCLUDE <file> ...])
# Makes a static library <target> with `extern const std::string_view <symbol>` holding the file's
# text. @NAME@ placeholders listed in SUBST are replaced at build time, so the source file stays
# plain JavaScript that node can load with its own values. Each INCLUDE file's text takes the
# place of the line "/* include <its file name> */".
function(velko_embed_text target symbol file)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "SUBST;INCLUDE")
  get_filename_component(abs "${file}" ABSOLUTE)
  set(includes)
  foreach(included IN LISTS arg_INCLUDE)
    get_filename_component(included "${included}" ABSOLUTE)
    list(APPEND includes "${included}")
  endforeach()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_embedded.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" "-DIN=${abs}" "-DOUT=${out}" "-DSYMBOL=${symbol}" "-DSUBST=${arg_SUBST}"
            "-DINCLUDE=${includes}" -P "${PROJECT_SOURCE_DIR}/cmake/embed_text_run.cmake"
    DEPENDS "${abs}" ${includes} "${PROJECT_SOURCE_DIR}/cmake/embed_text_run.cmake"
    VERBATIM)
  add_library(${target} STATIC "${out}")
  target_compile_features(${target} PUBLIC cxx_std_20)
endfunction()
