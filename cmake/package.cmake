# The Debian packages, made by CPack's DEB generator from the install rules
# (cmake/install.cmake), one package per component:
#   zantofluxer           the program; it recommends the two modules
#   zantofluxer-window    the window module (SDL2), the desktop entry, icons
#   zantofluxer-recorder  the recorder module (FFmpeg)
# so that a headless install (--no-install-recommends) brings in neither
# SDL2 nor FFmpeg. Each package's library dependencies are computed from
# its binaries by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zantofluxer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the zantofluxer authors")
set(CPACK_PACKAGE_CONTACT "zantofluxer authors <authors@zantofluxer.example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL main window recorder)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_MAIN_PACKAGE_NAME zantofluxer)
set(CPACK_DEBIAN_MAIN_PACKAGE_RECOMMENDS "zantofluxer-window (= ${PROJECT_VERSION}), zantofluxer-recorder (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_WINDOW_DEPENDS main)
set(CPACK_COMPONENT_RECORDER_DEPENDS main)

set(ZANTO_DESCRIPTION_BODY "A faithful rebuild of a self-contained 1990s PC music demo: a VGA mode 13h
rotozoomer whose palette, texture, zoom and typed text follow an S3M module
played on a GF1 wavetable sound card, paced by the 50 Hz timer interrupt,
running on an emulated PC.")
set(CPACK_DEBIAN_MAIN_DESCRIPTION "${ZANTO_SUMMARY}
${ZANTO_DESCRIPTION_BODY}

This package holds the program, which runs the demo headless and writes
its sound, screenshots and reports, the web page and the DOS program. The
window and the video recorder come in packages of their own.")
set(CPACK_DEBIAN_WINDOW_DESCRIPTION "${ZANTO_SUMMARY} - window
${ZANTO_DESCRIPTION_BODY}

This package holds the module that plays the demo in a window with sound,
the desktop entry and the icons.")
set(CPACK_DEBIAN_RECORDER_DESCRIPTION "${ZANTO_SUMMARY} - video recorder
${ZANTO_DESCRIPTION_BODY}

This package holds the module that records the demo as a video with
sound (--record).")

include(CPack)
