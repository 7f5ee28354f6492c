# Signs one file in place with osslsigncode (the installer's embedded uninstaller, while makensis
# builds it). -D definitions: OSSLSIGNCODE FILE PRODUCT SIGN_CERT SIGN_KEY, optionally
# SIGN_CHAIN SIGN_PASSWORD_FILE SIGN_TIMESTAMP_URL.
set(sign_args sign -h sha256 -n "${PRODUCT}" -certs "${SIGN_CERT}" -key "${SIGN_KEY}")
if(NOT "${SIGN_CHAIN}" STREQUAL "")
  list(APPEND sign_args -ac "${SIGN_CHAIN}")
endif()
if(NOT "${SIGN_PASSWORD_FILE}" STREQUAL "")
  list(APPEND sign_args -readpass "${SIGN_PASSWORD_FILE}")
endif()
if(NOT "${SIGN_TIMESTAMP_URL}" STREQUAL "")
  list(APPEND sign_args -ts "${SIGN_TIMESTAMP_URL}")
endif()
file(REMOVE "${FILE}.signed")
execute_process(COMMAND "${OSSLSIGNCODE}" ${sign_args} -in "${FILE}" -out "${FILE}.signed"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  file(REMOVE "${FILE}.signed")
  message(FATAL_ERROR "osslsigncode could not sign ${FILE}")
endif()
file(RENAME "${FILE}.signed" "${FILE}")
