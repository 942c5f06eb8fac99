# The toolchain of the Windows build: Debian's mingw-w64 cross compilers for
# 64-bit Windows, in their POSIX-threads flavour (the other one's C++ runtime
# has no std::thread, std::mutex or std::condition_variable). Programs the
# build runs (the asset packer) run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZANTO_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZANTO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZANTO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ZANTO_MINGW}-windres)
# The prefix of the libraries windows/build-libs built: given on the first
# configure, and kept in the environment for the times CMake reads this
# file again without it.
if(ZANTO_WINDOWS_PREFIX)
    set(ENV{ZANTO_WINDOWS_PREFIX} ${ZANTO_WINDOWS_PREFIX})
else()
    set(ZANTO_WINDOWS_PREFIX $ENV{ZANTO_WINDOWS_PREFIX})
endif()
# Debian's mingw-w64 libraries (zlib), and the ones windows/build-libs
# built into ZANTO_WINDOWS_PREFIX; every library linked statically.
set(CMAKE_FIND_ROOT_PATH /usr/${ZANTO_MINGW} ${ZANTO_WINDOWS_PREFIX})
set(ZLIB_USE_STATIC_LIBS ON)
# pkg-config reads only the Windows libraries' files, never the build
# machine's.
set(ENV{PKG_CONFIG_LIBDIR} ${ZANTO_WINDOWS_PREFIX}/lib/pkgconfig)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(ZANTO_WINE NAMES wine wine64)
if(ZANTO_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZANTO_WINE})
endif()
