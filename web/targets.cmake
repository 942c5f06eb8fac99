# The web build inside the native tree: target zanto_web configures and
# builds web/ with emscripten's toolchain into its own folder and writes the
# page into build/web/. The data image comes from the native packer.
# Without emscripten or node the build leaves the page out and says so; the
# test suite then fails on it.
option(ZANTO_BUILD_WEB "Build the web page (needs emscripten)" ON)
set(ZANTO_WEB_LEFT_OUT "")
if(NOT ZANTO_BUILD_WEB)
    set(ZANTO_WEB_LEFT_OUT "ZANTO_BUILD_WEB is OFF")
    return()
endif()

find_program(ZANTO_EMCMAKE emcmake)
find_program(ZANTO_NODE node)
if(NOT ZANTO_EMCMAKE OR NOT ZANTO_NODE)
    set(ZANTO_WEB_LEFT_OUT "emscripten or node is missing (tools/install-deps web)")
    message(NOTICE "Leaving out the web page: ${ZANTO_WEB_LEFT_OUT}")
    return()
endif()

set(ZANTO_WEB_OUTPUT ${CMAKE_BINARY_DIR}/web)
set(ZANTO_WEB_BUILD ${CMAKE_BINARY_DIR}/web-build)
# emscripten's tools find the JS modules Debian ships through NODE_PATH.
set(ZANTO_WEB_ENV ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
add_custom_target(zanto_web ALL
    COMMAND ${ZANTO_WEB_ENV} ${ZANTO_EMCMAKE} ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR}/web -B ${ZANTO_WEB_BUILD}
        -DCMAKE_BUILD_TYPE=Release -DZANTO_PACKED_IMAGE=${CMAKE_BINARY_DIR}/tools/asset_image.bin
        -DZANTO_WEB_OUTPUT=${ZANTO_WEB_OUTPUT}
    COMMAND ${ZANTO_WEB_ENV} ${CMAKE_COMMAND} --build ${ZANTO_WEB_BUILD}
    COMMENT "Building the web page"
    VERBATIM)
add_dependencies(zanto_web zanto_packed_image)
