# Makes the installer with makensis and, when a certificate and key are given, signs it with
# osslsigncode. Run by the build (cmake -P) with the values below as -D definitions:
#   MAKENSIS NSI OUTFILE PROGRAM LOADER NOTICES ICON PRODUCT VERSION IDENTIFIER PUBLISHER
# (NOTICES: the notices of others' work, installed beside the program)
#   STRIP SOURCE_DATE_EPOCH OSSLSIGNCODE SIGN_CERT SIGN_KEY SIGN_CHAIN SIGN_PASSWORD_FILE
#   SIGN_TIMESTAMP_URL (optional)
#   NSIS_DEFINES (optional): more definitions for the script, "name=value" separated by "|"
foreach(name MAKENSIS NSI OUTFILE PROGRAM LOADER NOTICES ICON PRODUCT VERSION IDENTIFIER PUBLISHER)
  if("${${name}}" STREQUAL "")
    message(FATAL_ERROR "build_installer.cmake: ${name} is not given")
  endif()
endforeach()

get_filename_component(out_dir "${OUTFILE}" DIRECTORY)
set(unsigned "${OUTFILE}.unsigned")
file(REMOVE "${OUTFILE}" "${unsigned}")

# The four bytes at `offset` of `file` as a number (little-endian).
function(read_u32 out file offset)
  file(READ "${file}" hex OFFSET ${offset} LIMIT 4 HEX)
  string(REGEX REPLACE "^(..)(..)(..)(..)$" "\\4\\3\\2\\1" hex "${hex}")
  math(EXPR value "0x${hex}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

# What goes into the installer is copied into a folder of its own first: NSIS keeps each file's
# modification time, and these get the release's (SOURCE_DATE_EPOCH), so that the same inputs
# always give the same installer, whenever they were built.
get_filename_component(program_name "${PROGRAM}" NAME)
set(inputs "${OUTFILE}.program")
set(program "${inputs}/${program_name}")
set(loader "${inputs}/WebView2Loader.dll")
file(REMOVE_RECURSE "${inputs}")
file(MAKE_DIRECTORY "${inputs}")
set(notices "${inputs}/THIRD-PARTY-NOTICES.txt")
file(COPY_FILE "${LOADER}" "${loader}")
file(COPY_FILE "${NOTICES}" "${notices}")

# The program goes in without its symbols and debugging information: a twenty-fifth of the
# size, for the download and the disk alike. Stripping writes a new time into the header; it
# keeps the link's, so that the same program always gives the same bytes.
if("${STRIP}" STREQUAL "")
  file(COPY_FILE "${PROGRAM}" "${program}")
else()
  read_u32(pe_header "${PROGRAM}" 60)
  math(EXPR stamp_offset "${pe_header} + 8")
  read_u32(linked "${PROGRAM}" ${stamp_offset})
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=${linked}"
                          "${STRIP}" --strip-all -o "${program}" "${PROGRAM}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "could not strip ${PROGRAM}")
  endif()
endif()
if(NOT "${SOURCE_DATE_EPOCH}" STREQUAL "")
  file(GLOB input_files "${inputs}/*")
  execute_process(COMMAND touch -d "@${SOURCE_DATE_EPOCH}" ${input_files} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "could not set the times of the installer's files")
  endif()
endif()

set(sign_definitions
  "-DOSSLSIGNCODE=${OSSLSIGNCODE}" "-DPRODUCT=${PRODUCT}" "-DSIGN_CERT=${SIGN_CERT}" "-DSIGN_KEY=${SIGN_KEY}"
  "-DSIGN_CHAIN=${SIGN_CHAIN}" "-DSIGN_PASSWORD_FILE=${SIGN_PASSWORD_FILE}" "-DSIGN_TIMESTAMP_URL=${SIGN_TIMESTAMP_URL}")
set(nsis_definitions)
string(REPLACE "|" ";" extra_definitions "${NSIS_DEFINES}")
foreach(definition IN LISTS extra_definitions)
  list(APPEND nsis_definitions "-D${definition}")
endforeach()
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
          "-DPROGRAM=${program}" "-DLOADER=${loader}" "-DNOTICES=${notices}" "-DICON=${ICON}" "-DOUTFILE=${unsigned}" ${nsis_definitions}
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
