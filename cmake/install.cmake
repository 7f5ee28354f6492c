# Installs the program the way desktop programs are installed on Linux: the executable, its
# desktop entry and AppStream description, the icons in the hicolor theme, a manual page, and
# the copyright (with the notices of others' work) and changelog a Debian package carries. Every name derived from the identifier
# is generated from VELKO_ID_PREFIX, so a build with another prefix installs consistently.
include(GNUInstallDirs)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(VELKO_APP_ID "${VELKO_ID_PREFIX}.desktop.voting")
set(VELKO_EXECUTABLE "velko-voting")
set(VELKO_PACKAGE_NAME "velko-voting")
set(VELKO_HOMEPAGE "https://${VELKO_WEB_DOMAIN}/")
execute_process(COMMAND date -u -R -d "${VELKO_RELEASE_DATE} 00:00:00 UTC"
                OUTPUT_VARIABLE VELKO_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE date_status)
if(NOT date_status EQUAL 0 OR NOT VELKO_RELEASE_DATE MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
  message(FATAL_ERROR "VELKO_RELEASE_DATE must be a date written YYYY-MM-DD: ${VELKO_RELEASE_DATE}")
endif()

set(VELKO_APPSTREAM_URLS "")
if(NOT VELKO_BUG_TRACKER_URL STREQUAL "")
  string(APPEND VELKO_APPSTREAM_URLS "  <url type=\"bugtracker\">${VELKO_BUG_TRACKER_URL}</url>\n")
endif()
if(NOT VELKO_HELP_URL STREQUAL "")
  string(APPEND VELKO_APPSTREAM_URLS "  <url type=\"help\">${VELKO_HELP_URL}</url>\n")
endif()

set(velko_linux_src "${PROJECT_SOURCE_DIR}/packaging/linux")
set(velko_linux_out "${PROJECT_BINARY_DIR}/packaging/linux")
configure_file("${velko_linux_src}/app.desktop.in" "${velko_linux_out}/${VELKO_APP_ID}.desktop" @ONLY)
configure_file("${velko_linux_src}/app.metainfo.xml.in" "${velko_linux_out}/${VELKO_APP_ID}.metainfo.xml" @ONLY)
configure_file("${velko_linux_src}/app.1.in" "${velko_linux_out}/${VELKO_EXECUTABLE}.1" @ONLY)
configure_file("${velko_linux_src}/changelog.in" "${velko_linux_out}/changelog" @ONLY)
configure_file("${velko_linux_src}/lintian-overrides.in" "${velko_linux_out}/lintian-overrides" @ONLY)

# Debian wants manual pages and changelogs compressed, without a time stamp in the header.
set(velko_compressed "${velko_linux_out}/${VELKO_EXECUTABLE}.1.gz" "${velko_linux_out}/changelog.gz")
foreach(file IN ITEMS "${VELKO_EXECUTABLE}.1" changelog)
  add_custom_command(
    OUTPUT "${velko_linux_out}/${file}.gz"
    COMMAND gzip -9 -n -c "${velko_linux_out}/${file}" > "${velko_linux_out}/${file}.gz"
    DEPENDS "${velko_linux_out}/${file}"
    VERBATIM)
endforeach()

# The copyright file: ours, and the notices of the work of others that the program carries, made
# from the one list of it (packaging/third-party.list) with the licence texts of the build
# machine's Debian packages.
string(SUBSTRING "${VELKO_RELEASE_DATE}" 0 4 velko_release_year)
add_custom_command(
  OUTPUT "${velko_linux_out}/copyright"
  COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/scripts/make-notices" deb
          "${PROJECT_SOURCE_DIR}/packaging/third-party.list" "${velko_linux_out}/copyright" --year "${velko_release_year}"
  DEPENDS "${PROJECT_SOURCE_DIR}/scripts/make-notices" "${PROJECT_SOURCE_DIR}/packaging/third-party.list"
  VERBATIM)

# The icons are drawn from the emblem's description for each size, into the build tree.
set(velko_theme_dir "${velko_linux_out}/icons/hicolor")
set(velko_theme_sizes 16 24 32 48 64 128 256)
set(velko_theme_files "${velko_theme_dir}/scalable/apps/${VELKO_APP_ID}.svg")
foreach(size IN LISTS velko_theme_sizes)
  list(APPEND velko_theme_files "${velko_theme_dir}/${size}x${size}/apps/${VELKO_APP_ID}.png")
endforeach()
add_custom_command(
  OUTPUT ${velko_theme_files}
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${velko_theme_dir}"
  COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/scripts/draw-icons" --theme "${velko_theme_dir}" --name "${VELKO_APP_ID}"
  DEPENDS "${PROJECT_SOURCE_DIR}/scripts/draw-icons"
  COMMENT "Drawing the icons of the icon theme"
  VERBATIM)
add_custom_target(velko_desktop_files ALL DEPENDS ${velko_theme_files} ${velko_compressed} "${velko_linux_out}/copyright")

install(TARGETS velko-voting RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${velko_linux_out}/${VELKO_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${velko_linux_out}/${VELKO_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(DIRECTORY "${velko_theme_dir}/" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor")
install(FILES "${velko_linux_out}/${VELKO_EXECUTABLE}.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${velko_linux_out}/copyright" "${velko_linux_out}/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${VELKO_PACKAGE_NAME}")
install(FILES "${velko_linux_out}/lintian-overrides" DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides"
        RENAME "${VELKO_PACKAGE_NAME}")
