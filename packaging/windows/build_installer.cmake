# Makes the installer with makensis and, when a certificate and key are given, signs it with
# osslsigncode. Run by the build (cmake -P) with the values below as -D definitions:
#   MAKENSIS NSI OUTFILE PROGRAM LOADER ICON PRODUCT VERSION IDENTIFIER PUBLISHER
#   OSSLSIGNCODE SIGN_CERT SIGN_KEY SIGN_CHAIN SIGN_PASSWORD_FILE SIGN_TIMESTAMP_URL (optional)
foreach(name MAKENSIS NSI OUTFILE PROGRAM LOADER ICON PRODUCT VERSION IDENTIFIER PUBLISHER)
  if("${${name}}" STREQUAL "")
    message(FATAL_ERROR "build_installer.cmake: ${name} is not given")
  endif()
endforeach()

get_filename_component(out_dir "${OUTFILE}" DIRECTORY)
set(unsigned "${OUTFILE}.unsigned")
file(REMOVE "${OUTFILE}" "${unsigned}")
execute_process(
  COMMAND "${MAKENSIS}" -V2 -WX -NOCD
          "-DPRODUCT=${PRODUCT}" "-DVERSION=${VERSION}" "-DIDENTIFIER=${IDENTIFIER}" "-DPUBLISHER=${PUBLISHER}"
          "-DPROGRAM=${PROGRAM}" "-DLOADER=${LOADER}" "-DICON=${ICON}" "-DOUTFILE=${unsigned}" "${NSI}"
  WORKING_DIRECTORY "${out_dir}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "makensis failed")
endif()

if("${SIGN_CERT}" STREQUAL "")
  file(RENAME "${unsigned}" "${OUTFILE}")
  message(STATUS "Unsigned installer: ${OUTFILE}")
  return()
endif()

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
execute_process(COMMAND "${OSSLSIGNCODE}" ${sign_args} -in "${unsigned}" -out "${OUTFILE}"
                RESULT_VARIABLE result OUTPUT_QUIET)
file(REMOVE "${unsigned}")
if(NOT result EQUAL 0)
  file(REMOVE "${OUTFILE}")
  message(FATAL_ERROR "osslsigncode could not sign the installer")
endif()
message(STATUS "Signed installer: ${OUTFILE}")
