# The code-generation and link options Debian builds its own packages with (dpkg-buildflags):
# checked buffer functions, stack protection, and relocations made read-only before main runs.
# Checked buffer functions need optimisation, so debug builds (and the sanitizers) go without.
add_library(velko_hardening INTERFACE)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  target_compile_options(velko_hardening INTERFACE
    -fstack-protector-strong -fstack-clash-protection -fcf-protection
    $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>)
  target_link_options(velko_hardening INTERFACE LINKER:-z,relro LINKER:-z,now)
endif()
