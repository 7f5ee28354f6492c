# velko_assets: the embedded content and default window icon, generated at build time from
# dist-stub/ and icons/icon.ico, plus the lookup and Brotli decoding used to serve them.
pkg_check_modules(velko_brotlidec REQUIRED IMPORTED_TARGET libbrotlidec)

set(velko_content_dir "${PROJECT_SOURCE_DIR}/dist-stub")
set(velko_icon_file "${PROJECT_SOURCE_DIR}/icons/icon.ico")
set(velko_assets_gen_dir "${CMAKE_CURRENT_BINARY_DIR}/generated")

# Editing, adding or removing a content file rebuilds the table. The glob catches edits and
# additions; the list file, rewritten only when the list changes, catches removals too.
file(GLOB_RECURSE velko_content_files CONFIGURE_DEPENDS "${velko_content_dir}/*")
file(CONFIGURE OUTPUT "${velko_assets_gen_dir}/content_files.txt" CONTENT "${velko_content_files}\n")

add_custom_command(
  OUTPUT "${velko_assets_gen_dir}/embedded_pages.cpp"
  COMMAND "$<TARGET_FILE:velko_asset_gen>" pages "${velko_content_dir}" "${velko_assets_gen_dir}/embedded_pages.cpp"
  DEPENDS velko_asset_gen ${velko_content_files} "${velko_assets_gen_dir}/content_files.txt"
  COMMENT "Compressing the embedded content"
  VERBATIM)
add_custom_command(
  OUTPUT "${velko_assets_gen_dir}/embedded_icon.cpp"
  COMMAND "$<TARGET_FILE:velko_asset_gen>" icon "${velko_icon_file}" "${velko_assets_gen_dir}/embedded_icon.cpp"
  DEPENDS velko_asset_gen "${velko_icon_file}"
  COMMENT "Decoding the default window icon"
  VERBATIM)

add_library(velko_assets STATIC
  "${CMAKE_CURRENT_LIST_DIR}/assets.cpp"
  "${velko_assets_gen_dir}/embedded_pages.cpp"
  "${velko_assets_gen_dir}/embedded_icon.cpp")
target_link_libraries(velko_assets PUBLIC velko_common PRIVATE PkgConfig::velko_brotlidec)
