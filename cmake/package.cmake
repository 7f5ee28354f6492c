# `cpack` (or the `package` target) builds velko-voting_<version>_amd64.deb from the install rules
# with the distribution's own tools: dpkg-shlibdeps finds the libraries' packages, so no library
# version is written down here. With VELKO_SIGN_KEY (the fingerprint of the publisher's primary
# key) in the environment at package time, and GNUPGHOME where its secret key lives, the package
# gets an origin signature (cmake/sign_package.cmake); neither is ever stored in the build tree.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${VELKO_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Velko")
set(CPACK_PACKAGE_CONTACT "${VELKO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Velko voting panel in a window of its own")
set(CPACK_PACKAGE_DESCRIPTION [[
Velko-voting opens the Velko voting panel in a desktop window of its own.
When the panel asks for it, the program reads the panel's texts aloud
through speech-dispatcher, and it installs new versions that the panel
hands over once their publisher's signature checks out.]])
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELKO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "web")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VELKO_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opened at run time when an update is checked, so the library scan cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "librnp0 (>= 0.16)")
# Speech and the hand-off of a downloaded package need these, but the panel works without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "speech-dispatcher, xdg-utils")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE velko_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE)
set(CPACK_VELKO_RELEASE_FILE "${VELKO_PACKAGE_NAME}_${PROJECT_VERSION}_${velko_deb_arch}.deb")
set(CPACK_VELKO_SIGN_DEB "${PROJECT_SOURCE_DIR}/packaging/linux/sign-deb")
set(CPACK_VELKO_PUBLISHER_KEYS "${VELKO_PUBLISHER_KEYS_FILE}")
list(JOIN VELKO_PUBLISHER_FINGERPRINT_LIST ";" CPACK_VELKO_PUBLISHER_FINGERPRINTS)
# CPack writes SOURCE_DATE_EPOCH into the archives as every member's and file's time; the
# packaging's environment may still give its own.
set(CPACK_VELKO_SOURCE_DATE_EPOCH "${VELKO_SOURCE_DATE_EPOCH}")
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/package_time.cmake")
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/sign_package.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/sign_package.cmake")
include(CPack)
