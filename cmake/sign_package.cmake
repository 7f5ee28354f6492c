# Run by CPack twice: before it makes the package (CPACK_PACKAGE_FILES not yet set) and after it,
# before it copies the package to its release name in the output folder. A failed or stopped
# packaging must not leave a package there, old or new: the first run removes the one of an
# earlier packaging, and a failure of the second removes what CPack made, so it has nothing to
# copy.
#
# With VELKO_SIGN_KEY (the fingerprint of the publisher's primary key) in the environment, and
# GNUPGHOME where its secret key lives, packaging/linux/sign-deb adds the origin signature and
# checks it against the fingerprints and keys this build accepts.
if(NOT DEFINED CPACK_PACKAGE_FILES)
  file(REMOVE "${CPACK_PACKAGE_DIRECTORY}/${CPACK_VELKO_RELEASE_FILE}")
  return()
endif()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${package}" NAME)
  file(REMOVE "${CPACK_PACKAGE_DIRECTORY}/${name}")
endforeach()

set(key "$ENV{VELKO_SIGN_KEY}")
if(key STREQUAL "")
  message(STATUS "Package not signed (set VELKO_SIGN_KEY, and GNUPGHOME, to sign it)")
  return()
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND "${CPACK_VELKO_SIGN_DEB}" "${package}" "${key}"
                          "${CPACK_VELKO_PUBLISHER_KEYS}" "${CPACK_VELKO_PUBLISHER_FINGERPRINTS}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE ${CPACK_PACKAGE_FILES})
    message(FATAL_ERROR "No package made: it could not be signed as asked")
  endif()
endforeach()
