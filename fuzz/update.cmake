# What the update commands walk before any signature is trusted: the packages' structure, the
# chunks' Base64 and the installer's name. The PE walk is plain byte reading, fuzzed here too.
foreach(target deb_fuzzer appimage_fuzzer pe_fuzzer base64_fuzzer installer_name_fuzzer)
  velko_add_fuzzer(${target} ${target}.cpp)
  target_link_libraries(${target} PRIVATE velko_update)
endforeach()
target_compile_options(velko_update PRIVATE -fsanitize=fuzzer-no-link)
target_compile_options(velko_common PRIVATE -fsanitize=fuzzer-no-link)
