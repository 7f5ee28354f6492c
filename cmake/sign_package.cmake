# Run by CPack after it has built the package: adds an origin signature (debsigs) when
# VELKO_SIGN_KEY names a key in the environment, with GNUPGHOME pointing at its key ring.
# The result is checked the way the shell checks it, short of the key list: a signature the
# shell would refuse (SHA-1, which gpg picks for RSA keys unless told otherwise) fails here
# instead of shipping.
set(key "$ENV{VELKO_SIGN_KEY}")
if(key STREQUAL "")
  message(STATUS "Package not signed (set VELKO_SIGN_KEY, and GNUPGHOME, to sign it)")
  return()
endif()
find_program(DEBSIGS debsigs REQUIRED)
find_program(GPG gpg REQUIRED)
find_program(AR ar REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND "${DEBSIGS}" --sign=origin -k "${key}" "${package}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "debsigs could not sign ${package} with key ${key}")
  endif()
  execute_process(COMMAND "${AR}" p "${package}" _gpgorigin
                  COMMAND "${GPG}" --batch --list-packets
                  OUTPUT_VARIABLE packets RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR NOT packets MATCHES ":signature packet:")
    message(FATAL_ERROR "${package}: the origin signature cannot be read back")
  endif()
  # Digest algorithms 1 (MD5), 2 (SHA-1) and 3 (RIPEMD-160) are refused by the verifier.
  if(packets MATCHES "digest algo [123],")
    message(FATAL_ERROR "${package}: signed with a weak digest; add 'personal-digest-preferences SHA512' to the gpg.conf of $ENV{GNUPGHOME}")
  endif()
  message(STATUS "Signed ${package} with key ${key}")
endforeach()
