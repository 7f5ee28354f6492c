# Authenticode signing of the Windows installer. The certificate and key are given at configure
# time and never kept in the source tree; an encrypted key's passphrase is read from a file at
# signing time, so it never enters the build's cache or logs.
#
# When a signing certificate is given and VELKO_PUBLISHER_CERT_SHA256 is empty, the program is
# built to accept exactly that signer.
set(VELKO_SIGN_CERT "" CACHE FILEPATH "Code-signing certificate (PEM or DER) for the Windows installer; empty: unsigned")
set(VELKO_SIGN_KEY "" CACHE FILEPATH "Private key of VELKO_SIGN_CERT (PEM or DER)")
set(VELKO_SIGN_CHAIN "" CACHE FILEPATH "Certificates between the signing certificate and its root (PEM), carried in the signature")
set(VELKO_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File holding the passphrase of an encrypted VELKO_SIGN_KEY")
set(VELKO_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamping service for the signature (empty: none)")

# velko_certificate_sha256(<out> <certificate file>): the SHA-256 of the certificate's DER form.
function(velko_certificate_sha256 out certificate)
  find_program(VELKO_OPENSSL openssl REQUIRED)
  set(der "${CMAKE_BINARY_DIR}/signing/certificate.der")
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/signing")
  execute_process(COMMAND "${VELKO_OPENSSL}" x509 -in "${certificate}" -outform DER -out "${der}"
                  RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    # Already DER?
    execute_process(COMMAND "${VELKO_OPENSSL}" x509 -inform DER -in "${certificate}" -outform DER -out "${der}"
                    RESULT_VARIABLE result ERROR_VARIABLE error)
  endif()
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Not a certificate: ${certificate}\n${error}")
  endif()
  file(SHA256 "${der}" digest)
  string(TOUPPER "${digest}" digest)
  set(${out} "${digest}" PARENT_SCOPE)
endfunction()

if(VELKO_SIGN_CERT OR VELKO_SIGN_KEY)
  if(NOT VELKO_SIGN_CERT OR NOT VELKO_SIGN_KEY)
    message(FATAL_ERROR "VELKO_SIGN_CERT and VELKO_SIGN_KEY are given together or not at all")
  endif()
  foreach(file VELKO_SIGN_CERT VELKO_SIGN_KEY)
    if(NOT EXISTS "${${file}}")
      message(FATAL_ERROR "${file} names a missing file: ${${file}}")
    endif()
  endforeach()
  velko_certificate_sha256(velko_signer_sha256 "${VELKO_SIGN_CERT}")
  if(VELKO_PUBLISHER_CERT_SHA256 STREQUAL "")
    set(VELKO_PUBLISHER_CERT_SHA256 "${velko_signer_sha256}")
    message(STATUS "Installers are accepted from the signing certificate ${velko_signer_sha256}")
  else()
    # An installer signed by a certificate the program does not list would be refused by every
    # installed copy it updates: refuse to build it.
    string(REGEX REPLACE "[ \t]" "" velko_accepted_sha256 "${VELKO_PUBLISHER_CERT_SHA256}")
    string(TOUPPER "${velko_accepted_sha256}" velko_accepted_sha256)
    if(NOT velko_signer_sha256 IN_LIST velko_accepted_sha256)
      list(JOIN velko_accepted_sha256 ", " velko_accepted_text)
      message(FATAL_ERROR "VELKO_SIGN_CERT ${VELKO_SIGN_CERT} has the SHA-256 thumbprint ${velko_signer_sha256}, "
                          "which is not in VELKO_PUBLISHER_CERT_SHA256 (${velko_accepted_text}): "
                          "the installers it signs would be refused")
    endif()
  endif()
endif()
