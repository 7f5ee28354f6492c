# Read by CPack before it makes the package (CPACK_PROJECT_CONFIG_FILE): the time of every
# file in the package is the release's, not the build clock's.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_VELKO_SOURCE_DATE_EPOCH}")
endif()
