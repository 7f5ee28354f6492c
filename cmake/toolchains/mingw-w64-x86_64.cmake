# Cross build for Windows x86-64 with Debian's mingw-w64, posix thread model (the win32 model
# has no std::thread). Libraries built for the target (GoogleTest, Brotli, libpng, the JSON
# headers) live under VELKO_WIN_PREFIX, made by scripts/build-windows-deps.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELKO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELKO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELKO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELKO_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${VELKO_MINGW_TRIPLE}-gcc-ar-posix)
set(CMAKE_RANLIB ${VELKO_MINGW_TRIPLE}-gcc-ranlib-posix)

set(VELKO_WIN_PREFIX "" CACHE PATH "Prefix holding the libraries built for Windows")
set(CMAKE_FIND_ROOT_PATH /usr/${VELKO_MINGW_TRIPLE} ${VELKO_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# try_compile reads this file again without the cache; without the prefix its pass would point
# pkg-config at the build machine's libraries below.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELKO_WIN_PREFIX)

# The program and the tests are single files: no mingw runtime DLL has to travel with them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# pkg-config must never hand the cross build a .pc file of the build machine.
if(VELKO_WIN_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${VELKO_WIN_PREFIX}/lib/pkgconfig:/usr/${VELKO_MINGW_TRIPLE}/lib/pkgconfig")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "/nonexistent")
endif()
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
