# The web build inside the native tree: target zanto_web configures and
# builds web/ with emscripten's toolchain into its own folder and writes the
# page into build/web/. The data image comes from the native packer.
# Without emscripten, node or esbuild (which minifies the page's scripts)
# the build leaves the page out and says so; the test suite then fails on
# it.
option(ZANTO_BUILD_WEB "Build the web page (needs emscripten)" ON)
set(ZANTO_WEB_LEFT_OUT "")
if(NOT ZANTO_BUILD_WEB)
    set(ZANTO_WEB_LEFT_OUT "ZANTO_BUILD_WEB is OFF")
    return()
endif()

find_program(ZANTO_EMCMAKE emcmake)
find_program(ZANTO_NODE node)
find_program(ZANTO_ESBUILD esbuild)
if(NOT ZANTO_EMCMAKE OR NOT ZANTO_NODE OR NOT ZANTO_ESBUILD)
    set(ZANTO_WEB_LEFT_OUT "emscripten, node or esbuild is missing (tools/install-deps web)")
    message(NOTICE "Leaving out the web page: ${ZANTO_WEB_LEFT_OUT}")
    return()
endif()

set(ZANTO_WEB_OUTPUT ${CMAKE_BINARY_DIR}/web)
set(ZANTO_WEB_BUILD ${CMAKE_BINARY_DIR}/web-build)
# emscripten's tools find the JS modules Debian ships through NODE_PATH. The
# page is built with flags of its own: the host's CFLAGS and the like (a
# package build's hardening flags) are not for the WebAssembly compiler.
set(ZANTO_WEB_ENV ${CMAKE_COMMAND} -E env --unset=CFLAGS --unset=CXXFLAGS --unset=CPPFLAGS --unset=LDFLAGS
    NODE_PATH=/usr/share/nodejs)

# The page's preview for sharing and its icon: frames of the native run.
set(ZANTO_PAGE_IMAGES ${CMAKE_BINARY_DIR}/web-images)
set(ZANTO_PAGE_MOMENT 20)
add_custom_command(OUTPUT ${ZANTO_WEB_OUTPUT}/preview.png ${ZANTO_WEB_OUTPUT}/favicon.png ${ZANTO_PAGE_IMAGES}/favicon.url
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZANTO_WEB_OUTPUT} ${ZANTO_PAGE_IMAGES}
    COMMAND zantofluxer --headless --stop-at 21 --screenshot-size 640x480
        --screenshot ${ZANTO_PAGE_MOMENT}:${ZANTO_WEB_OUTPUT}/preview.png
    COMMAND zantofluxer --headless --stop-at 21 --screenshot ${ZANTO_PAGE_MOMENT}:${ZANTO_PAGE_IMAGES}/frame.png
    COMMAND ${ZANTO_NODE} ${PROJECT_SOURCE_DIR}/web/node/icon.js ${ZANTO_PAGE_IMAGES}/frame.png 32
        ${ZANTO_WEB_OUTPUT}/favicon.png ${ZANTO_PAGE_IMAGES}/favicon.url
    DEPENDS zantofluxer ${PROJECT_SOURCE_DIR}/web/node/icon.js ${PROJECT_SOURCE_DIR}/web/node/png.js
    COMMENT "Taking the page's preview and icon from the native run"
    VERBATIM)
add_custom_target(zanto_page_images DEPENDS ${ZANTO_WEB_OUTPUT}/preview.png ${ZANTO_PAGE_IMAGES}/favicon.url)

# Where the program's source is published, for the page's credits (none
# unless given).
set(ZANTO_SOURCE_URL "" CACHE STRING "Where the program's source is published, linked from the page")

# The studio's video muxer (web/studio/): its npm packages installed into
# the build tree as the lock file pins them, and bundled with its bundler
# into one script that the studio carries. Without npm the studio is built
# without it and says so when a video is asked for.
# A build that takes no npm package (the Debian package's) turns
# ZANTO_STUDIO_VIDEO off.
option(ZANTO_STUDIO_VIDEO "Build the studio's video save, whose muxer comes from npm" ON)
find_program(ZANTO_NPM npm)
set(ZANTO_WEB_NPM ${CMAKE_BINARY_DIR}/web-npm)
set(ZANTO_STUDIO_MUXER "")
if(NOT ZANTO_STUDIO_VIDEO)
    message(NOTICE "Leaving the video save out of the page's studio: ZANTO_STUDIO_VIDEO is OFF")
elseif(ZANTO_NPM)
    set(ZANTO_STUDIO_MUXER ${ZANTO_WEB_NPM}/studio-muxer.js)
    add_custom_command(OUTPUT ${ZANTO_WEB_NPM}/node_modules/.package-lock.json
        COMMAND ${CMAKE_COMMAND} -E make_directory ${ZANTO_WEB_NPM}
        COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/web/studio/package.json
            ${PROJECT_SOURCE_DIR}/web/studio/package-lock.json ${ZANTO_WEB_NPM}
        COMMAND ${CMAKE_COMMAND} -E chdir ${ZANTO_WEB_NPM} ${ZANTO_NPM} ci --no-audit --no-fund --ignore-scripts --loglevel=error
        DEPENDS ${PROJECT_SOURCE_DIR}/web/studio/package.json ${PROJECT_SOURCE_DIR}/web/studio/package-lock.json
        COMMENT "Installing the studio's muxer from npm"
        VERBATIM)
    add_custom_command(OUTPUT ${ZANTO_STUDIO_MUXER}
        COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/web/studio/muxer.js ${ZANTO_WEB_NPM}/muxer.js
        COMMAND ${ZANTO_NODE} ${ZANTO_WEB_NPM}/node_modules/esbuild/bin/esbuild ${ZANTO_WEB_NPM}/muxer.js --bundle --minify
            --format=iife --global-name=zantoMuxer --log-level=warning --outfile=${ZANTO_STUDIO_MUXER}
        DEPENDS ${ZANTO_WEB_NPM}/node_modules/.package-lock.json ${PROJECT_SOURCE_DIR}/web/studio/muxer.js
        COMMENT "Bundling the studio's muxer"
        VERBATIM)
else()
    message(NOTICE "Leaving the video save out of the page's studio: npm is missing (tools/install-deps web)")
endif()
add_custom_target(zanto_studio_muxer DEPENDS ${ZANTO_STUDIO_MUXER})

# zlib's and libpng's sources, fetched once (the script returns at once when
# they are already there), or where ZANTO_WEB_SOURCES says they are
# unpacked already (a build without network: the Debian source package
# brings them).
set(ZANTO_WEB_SOURCES "" CACHE PATH "A folder with zlib/ and libpng/ unpacked, in place of fetching them")
if(ZANTO_WEB_SOURCES)
    set(ZANTO_WEB_LIBS_SOURCE ${ZANTO_WEB_SOURCES})
    set(ZANTO_WEB_FETCH ${CMAKE_COMMAND} -E true)
else()
    set(ZANTO_WEB_LIBS_SOURCE ${CMAKE_BINARY_DIR}/web-sources)
    set(ZANTO_WEB_FETCH ${PROJECT_SOURCE_DIR}/tools/fetch-web-sources ${ZANTO_WEB_LIBS_SOURCE})
endif()
zanto_sub_build(ZANTO_WEB_MAKE ${ZANTO_WEB_BUILD})
add_custom_target(zanto_web ALL
    COMMAND ${ZANTO_WEB_FETCH}
    COMMAND ${ZANTO_WEB_ENV} ${ZANTO_EMCMAKE} ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR}/web -B ${ZANTO_WEB_BUILD}
        -DCMAKE_BUILD_TYPE=Release -DZANTO_PACKED_IMAGE=${CMAKE_BINARY_DIR}/tools/asset_image.bin
        -DZANTO_ESBUILD=${ZANTO_ESBUILD}
        -DZANTO_WEB_LIBS_SOURCE=${ZANTO_WEB_LIBS_SOURCE}
        -DZANTO_WEB_OUTPUT=${ZANTO_WEB_OUTPUT} -DZANTO_PAGE_ICON_URL=${ZANTO_PAGE_IMAGES}/favicon.url
        -DZANTO_VERSION=${PROJECT_VERSION} -DZANTO_SOURCE_URL=${ZANTO_SOURCE_URL}
        -DZANTO_STUDIO_MUXER=${ZANTO_STUDIO_MUXER} -DZANTO_STUDIO_DOS_PROGRAM=${CMAKE_BINARY_DIR}/dos/ZANTOFLX.EXE
    COMMAND ${ZANTO_WEB_ENV} ${ZANTO_WEB_MAKE}
    COMMENT "Building the web page"
    VERBATIM)
add_dependencies(zanto_web zanto_packed_image zanto_page_images zanto_studio_muxer)
