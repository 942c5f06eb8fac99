# The Windows build inside the native tree: target zanto_windows fetches
# the libraries' Debian sources, cross-builds them once (windows/build-libs)
# and the program, its modules and the tools with mingw-w64 into
# build/windows-build/, the same place as `make windows`. The page and the
# DOS program the exports are made from come from this build. Without the
# cross compilers, Wine or nasm the build leaves Windows out and says so;
# the test suite then fails on it.
option(ZANTO_BUILD_WINDOWS "Cross-build the Windows program (needs mingw-w64, nasm and Wine)" ON)
set(ZANTO_WINDOWS_LEFT_OUT "")
if(WIN32)
    return()
endif()
if(NOT ZANTO_BUILD_WINDOWS)
    set(ZANTO_WINDOWS_LEFT_OUT "ZANTO_BUILD_WINDOWS is OFF")
    return()
endif()
find_program(ZANTO_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(ZANTO_NASM nasm)
find_program(ZANTO_WINE NAMES wine wine64)
if(NOT ZANTO_MINGW_CXX OR NOT ZANTO_NASM OR NOT ZANTO_WINE)
    set(ZANTO_WINDOWS_LEFT_OUT "mingw-w64, nasm or Wine is missing (tools/install-deps windows)")
    message(NOTICE "Leaving out the Windows program: ${ZANTO_WINDOWS_LEFT_OUT}")
    return()
endif()

set(ZANTO_WINDOWS_BUILD ${CMAKE_BINARY_DIR}/windows-build)
set(ZANTO_WINDOWS_SOURCES ${CMAKE_BINARY_DIR}/windows-sources)
set(ZANTO_WINDOWS_PREFIX ${CMAKE_BINARY_DIR}/windows-libs)
cmake_host_system_information(RESULT ZANTO_PROCESSORS QUERY NUMBER_OF_LOGICAL_CORES)
set(ZANTO_WINDOWS_JOBS ${ZANTO_PROCESSORS} CACHE STRING "Jobs of the Windows libraries' build")
zanto_sub_build(ZANTO_WINDOWS_MAKE ${ZANTO_WINDOWS_BUILD})
add_custom_target(zanto_windows ALL
    COMMAND ${PROJECT_SOURCE_DIR}/tools/fetch-debian-sources ${ZANTO_WINDOWS_SOURCES}
        libpng=libpng1.6 sdl2=libsdl2 x264=x264 ffmpeg=ffmpeg
    COMMAND ${PROJECT_SOURCE_DIR}/windows/build-libs ${ZANTO_WINDOWS_SOURCES} ${ZANTO_WINDOWS_PREFIX}
        ${ZANTO_WINDOWS_JOBS}
    COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${ZANTO_WINDOWS_BUILD}
        -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
        -DZANTO_WINDOWS_PREFIX=${ZANTO_WINDOWS_PREFIX} -DZANTO_WINDOWS_SOURCES=${ZANTO_WINDOWS_SOURCES}
        -DZANTO_NATIVE_BUILD=${CMAKE_BINARY_DIR} -DZANTO_BUILD_TESTS=${ZANTO_BUILD_TESTS}
        -DZANTO_BUILD_BENCHMARKS=OFF -DZANTO_BUILD_WEB=OFF -DZANTO_BUILD_DOS=OFF
    COMMAND ${ZANTO_WINDOWS_MAKE}
    COMMENT "Cross-building the Windows program"
    VERBATIM)
# The exports of the Windows program are made from the native page and DOS
# program.
foreach(made zanto_web zanto_dos_programs)
    if(TARGET ${made})
        add_dependencies(zanto_windows ${made})
    endif()
endforeach()
