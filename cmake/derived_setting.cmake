# velko_derived_setting(<name> <default> <doc>): a cache setting whose default is made from other
# settings. Until it is set explicitly it follows its sources on every configure: changing
# VELKO_PANEL_HOST in an existing build tree changes VELKO_PANEL_URL with it. Once it holds
# anything but the default last derived, it is the user's and is kept (a tree made before the
# default was recorded counts what equals the default as not set).
function(velko_derived_setting name default doc)
  if(DEFINED CACHE{${name}_DERIVED})
    set(last "$CACHE{${name}_DERIVED}")
  else()
    set(last "${default}")
  endif()
  if(NOT DEFINED CACHE{${name}} OR "$CACHE{${name}}" STREQUAL "${last}")
    set(${name} "${default}" CACHE STRING "${doc}" FORCE)
  endif()
  set(${name}_DERIVED "${default}" CACHE INTERNAL "Default of ${name} as last derived")
  set(${name} "$CACHE{${name}}" PARENT_SCOPE)
endfunction()
