# What the update commands walk before any signature is trusted: the packages' structure, the
# chunks' Base64 and the installer's name. The PE walk is plain byte reading, fuzzed here too.
velko_add_fuzzer(deb_fuzzer deb_fuzzer.cpp)
velko_add_fuzzer(appimage_fuzzer appimage_fuzzer.cpp)
velko_add_fuzzer(pe_fuzzer pe_fuzzer.cpp)
velko_add_fuzzer(base64_fuzzer base64_fuzzer.cpp)
velko_add_fuzzer(installer_name_fuzzer installer_name_fuzzer.cpp)
foreach(target deb_fuzzer appimage_fuzzer pe_fuzzer base64_fuzzer installer_name_fuzzer)
  target_link_libraries(${target} PRIVATE velko_update)
endforeach()
target_compile_options(velko_update PRIVATE -fsanitize=fuzzer-no-link)
target_compile_options(velko_common PRIVATE -fsanitize=fuzzer-no-link)
