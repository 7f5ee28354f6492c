# The code-generation and link options Debian builds its own packages with (dpkg-buildflags):
# checked buffer functions, stack protection, and relocations made read-only before main runs.
# Checked buffer functions need optimisation, so debug builds go without. Sanitizer builds take
# none of it: they ship nothing, and the larger frames would overflow the stack in the tests of
# deep nesting that run there.
add_library(velko_hardening INTERFACE)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  target_compile_options(velko_hardening INTERFACE
    -fstack-protector-strong -fstack-clash-protection -fcf-protection
    $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>)
  target_link_options(velko_hardening INTERFACE LINKER:-z,relro LINKER:-z,now)
endif()
