# zlib and libpng for the web build, compiled with emscripten from Debian's
# source packages, which tools/fetch-web-sources unpacks into
# ZANTO_WEB_LIBS_SOURCE: the module then reads PNG files through the same
# loader as the native program.
set(ZANTO_WEB_LIBS_SOURCE "" CACHE PATH "Where tools/fetch-web-sources unpacked zlib and libpng")
if(NOT EXISTS "${ZANTO_WEB_LIBS_SOURCE}/zlib/zlib.h" OR NOT EXISTS "${ZANTO_WEB_LIBS_SOURCE}/libpng/png.h")
    message(FATAL_ERROR "ZANTO_WEB_LIBS_SOURCE: no zlib and libpng sources at \"${ZANTO_WEB_LIBS_SOURCE}\" "
                        "(tools/fetch-web-sources fetches them)")
endif()

# Every .c file at the top of zlib's source is the library.
file(GLOB ZANTO_ZLIB_SOURCES ${ZANTO_WEB_LIBS_SOURCE}/zlib/*.c)
add_library(web_zlib STATIC ${ZANTO_ZLIB_SOURCES})
target_include_directories(web_zlib SYSTEM PUBLIC ${ZANTO_WEB_LIBS_SOURCE}/zlib)
target_compile_options(web_zlib PRIVATE -w)

# libpng's, but for its test program and its example; its configuration
# header is the one the source ships for a standard build.
file(GLOB ZANTO_PNG_SOURCES ${ZANTO_WEB_LIBS_SOURCE}/libpng/png*.c)
list(FILTER ZANTO_PNG_SOURCES EXCLUDE REGEX "/pngtest\\.c$")
configure_file(${ZANTO_WEB_LIBS_SOURCE}/libpng/scripts/pnglibconf.h.prebuilt
    ${CMAKE_CURRENT_BINARY_DIR}/libpng/pnglibconf.h COPYONLY)
add_library(web_png STATIC ${ZANTO_PNG_SOURCES})
target_include_directories(web_png SYSTEM PUBLIC ${ZANTO_WEB_LIBS_SOURCE}/libpng ${CMAKE_CURRENT_BINARY_DIR}/libpng)
target_compile_definitions(web_png PRIVATE PNG_ARM_NEON_OPT=0 PNG_INTEL_SSE_OPT=0)
target_compile_options(web_png PRIVATE -w)
target_link_libraries(web_png PUBLIC web_zlib)
