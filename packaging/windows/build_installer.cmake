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

set(sign_definitions
  "-DOSSLSIGNCODE=${OSSLSIGNCODE}" "-DPRODUCT=${PRODUCT}" "-DSIGN_CERT=${SIGN_CERT}" "-DSIGN_KEY=${SIGN_KEY}"
  "-DSIGN_CHAIN=${SIGN_CHAIN}" "-DSIGN_PASSWORD_FILE=${SIGN_PASSWORD_FILE}" "-DSIGN_TIMESTAMP_URL=${SIGN_TIMESTAMP_URL}")
set(nsis_definitions)
if(NOT "${SIGN_CERT}" STREQUAL "")
  # The uninstaller inside is signed by the same publisher while makensis builds it.
  set(command "\"${CMAKE_COMMAND}\"")
  foreach(definition IN LISTS sign_definitions)
    string(APPEND command " \"${definition}\"")
  endforeach()
  string(APPEND command " \"-DFILE=%1\" -P \"${CMAKE_CURRENT_LIST_DIR}/sign_file.cmake\"")
  list(APPEND nsis_definitions "-DSIGN_UNINSTALLER=${command}")
endif()
execute_process(
  COMMAND "${MAKENSIS}" -V2 -WX -NOCD
          "-DPRODUCT=${PRODUCT}" "-DVERSION=${VERSION}" "-DIDENTIFIER=${IDENTIFIER}" "-DPUBLISHER=${PUBLISHER}"
          "-DPROGRAM=${PROGRAM}" "-DLOADER=${LOADER}" "-DICON=${ICON}" "-DOUTFILE=${unsigned}" ${nsis_definitions}
          "${NSI}"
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

execute_process(COMMAND "${CMAKE_COMMAND}" ${sign_definitions} "-DFILE=${unsigned}"
                        -P "${CMAKE_CURRENT_LIST_DIR}/sign_file.cmake"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${unsigned}")
  message(FATAL_ERROR "could not sign the installer")
endif()
file(RENAME "${unsigned}" "${OUTFILE}")
message(STATUS "Signed installer: ${OUTFILE}")
