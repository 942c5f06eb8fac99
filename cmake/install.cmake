# Where an installed zantofluxer puts its files (GNUInstallDirs under any
# prefix), and the files made for an install: the man page, the bash
# completion, the desktop entry, the AppStream metainfo and the icons. The
# components are the Debian packages debian/rules makes, one each:
#   main      the program, its man page, completion and README (zantofluxer)
#   window    the window module, the desktop entry, the metainfo (zantofluxer-window)
#   recorder  the recorder module (zantofluxer-recorder)
#   data      the web page, the DOS program, the icons (zantofluxer-data)
#   plain     the license and the changelog, which a package holds in forms
#             of its own
include(GNUInstallDirs)

set(ZANTO_SUMMARY "rebuild of a 1990s PC music demo on an emulated PC")

# The modules' folder; the program finds it relative to its own, so the
# same build runs from the build tree and from any prefix.
set(ZANTO_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/zantofluxer)
file(RELATIVE_PATH ZANTO_MODULE_DIR_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR}
    ${CMAKE_INSTALL_PREFIX}/${ZANTO_MODULE_INSTALL_DIR})
target_compile_definitions(zanto_app PRIVATE "ZANTO_INSTALLED_MODULE_DIR=\"${ZANTO_MODULE_DIR_FROM_BIN}\"")

# The program's data (the page and the DOS program the exports are made
# from), found the same way.
set(ZANTO_DATA_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/zantofluxer)
file(RELATIVE_PATH ZANTO_DATA_DIR_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR}
    ${CMAKE_INSTALL_PREFIX}/${ZANTO_DATA_INSTALL_DIR})
target_compile_definitions(zanto_app PRIVATE "ZANTO_INSTALLED_DATA_DIR=\"${ZANTO_DATA_DIR_FROM_BIN}\"")
set(ZANTO_INSTALL_MADE ${CMAKE_BINARY_DIR}/install-files)

install(TARGETS zantofluxer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT main)
install(TARGETS zantofluxer-window LIBRARY DESTINATION ${ZANTO_MODULE_INSTALL_DIR} COMPONENT window)
install(TARGETS zantofluxer-recorder LIBRARY DESTINATION ${ZANTO_MODULE_INSTALL_DIR} COMPONENT recorder)

# The version stands in the project and heads the changelog: they must agree.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG ZANTO_CHANGELOG_HEAD LIMIT_COUNT 1)
file(READ ${PROJECT_SOURCE_DIR}/CHANGELOG ZANTO_CHANGELOG_TEXT)
# Who holds the copyright, for the man page's AUTHOR.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE ZANTO_COPYRIGHT_LINE REGEX "^Copyright \\(c\\) " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright \\(c\\) [0-9]+ " "" ZANTO_COPYRIGHT_HOLDER "${ZANTO_COPYRIGHT_LINE}")
if(NOT ZANTO_CHANGELOG_HEAD MATCHES "^zantofluxer \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "CHANGELOG's first entry is not version ${PROJECT_VERSION}: ${ZANTO_CHANGELOG_HEAD}")
endif()

# The documentation. A plain install has the license and the changelog as
# they stand; a Debian package holds them in its own forms instead (the
# copyright file, changelog.gz), so they are a component of their own that
# debian/rules leaves out.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT main)
# The maker's guide, which --help names.
install(FILES docs/making-a-demo.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT main)
install(FILES LICENSE CHANGELOG DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT plain)

# The man page: the program's own --help through help2man, with the
# README's "Using the program" as a section of its own and the sections
# that say where an install keeps its files. help2man is given the version
# line rather than running --version, which names the build tree's module
# files: the page holds no path of the machine that built it.
find_program(ZANTO_HELP2MAN help2man)
set(ZANTO_MAN_PAGE ${ZANTO_INSTALL_MADE}/zantofluxer.1)
configure_file(${PROJECT_SOURCE_DIR}/cmake/man-sections.h2m.in ${ZANTO_INSTALL_MADE}/man-sections.h2m @ONLY)
if(ZANTO_HELP2MAN)
    add_custom_command(OUTPUT ${ZANTO_MAN_PAGE}
        COMMAND ${PROJECT_SOURCE_DIR}/tools/readme-to-man ${PROJECT_SOURCE_DIR}/README.md "Using the program"
            ${ZANTO_INSTALL_MADE}/using.h2m
        COMMAND ${ZANTO_HELP2MAN} --no-info --no-discard-stderr --name=${ZANTO_SUMMARY} --section=1
            --version-string=${PROJECT_VERSION}
            --include=${ZANTO_INSTALL_MADE}/using.h2m --include=${ZANTO_INSTALL_MADE}/man-sections.h2m
            --output=${ZANTO_MAN_PAGE} $<TARGET_FILE:zantofluxer>
        DEPENDS zantofluxer ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/tools/readme-to-man
            ${ZANTO_INSTALL_MADE}/man-sections.h2m
        COMMENT "Writing the man page"
        VERBATIM)
    add_custom_command(OUTPUT ${ZANTO_MAN_PAGE}.gz
        COMMAND gzip -9n < ${ZANTO_MAN_PAGE} > ${ZANTO_MAN_PAGE}.gz
        DEPENDS ${ZANTO_MAN_PAGE}
        VERBATIM)
    install(FILES ${ZANTO_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT main)
else()
    message(NOTICE "Leaving out the man page: help2man is missing (tools/install-deps install)")
endif()

# Bash completion, from the options --help lists.
set(ZANTO_COMPLETION ${ZANTO_INSTALL_MADE}/completion/zantofluxer)
add_custom_command(OUTPUT ${ZANTO_COMPLETION}
    COMMAND ${PROJECT_SOURCE_DIR}/tools/make-completion $<TARGET_FILE:zantofluxer> ${ZANTO_COMPLETION}
    DEPENDS zantofluxer ${PROJECT_SOURCE_DIR}/tools/make-completion
    COMMENT "Writing the bash completion"
    VERBATIM)
install(FILES ${ZANTO_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions COMPONENT main)

# The desktop entry and the icons, drawn from the demo's texture and palette
# at the sizes of the hicolor theme.
set(ZANTO_ICON_SIZES 16 24 32 48 64 96 128 256)
set(ZANTO_ICON_DIR ${ZANTO_INSTALL_MADE}/icons)
set(ZANTO_ICONS "")
file(GLOB_RECURSE ZANTO_SHIPPED_ASSETS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/*)
foreach(size ${ZANTO_ICON_SIZES})
    list(APPEND ZANTO_ICONS ${ZANTO_ICON_DIR}/${size}x${size}/apps/zantofluxer.png)
endforeach()
add_custom_command(OUTPUT ${ZANTO_ICONS}
    COMMAND zanto-make-icons ${PROJECT_SOURCE_DIR}/assets ${ZANTO_ICON_DIR} ${ZANTO_ICON_SIZES}
    DEPENDS zanto-make-icons ${ZANTO_SHIPPED_ASSETS}
    COMMENT "Drawing the icons"
    VERBATIM)
install(DIRECTORY ${ZANTO_ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor COMPONENT data)
configure_file(${PROJECT_SOURCE_DIR}/cmake/zantofluxer.desktop.in ${ZANTO_INSTALL_MADE}/zantofluxer.desktop @ONLY)
install(FILES ${ZANTO_INSTALL_MADE}/zantofluxer.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications
    COMPONENT window)

# What software centres show: the AppStream metainfo, its release the
# changelog's first entry, its screenshots taken from the native run.
string(REGEX MATCH "\n -- [^\n]*>  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) " _ "${ZANTO_CHANGELOG_TEXT}")
set(ZANTO_MONTHS Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND ZANTO_MONTHS "${CMAKE_MATCH_2}" ZANTO_RELEASE_MONTH)
math(EXPR ZANTO_RELEASE_MONTH "${ZANTO_RELEASE_MONTH} + 1" OUTPUT_FORMAT DECIMAL)
if(ZANTO_RELEASE_MONTH LESS 10)
    set(ZANTO_RELEASE_MONTH 0${ZANTO_RELEASE_MONTH})
endif()
if(CMAKE_MATCH_1 LESS 10)
    set(CMAKE_MATCH_1 0${CMAKE_MATCH_1})
endif()
set(ZANTO_RELEASE_DATE ${CMAKE_MATCH_3}-${ZANTO_RELEASE_MONTH}-${CMAKE_MATCH_1})
# Its id stands on the placeholder domain of the maintainer's address until
# the project has one of its own. A software centre fetches screenshots from
# the web only: the build takes them from the native run into
# install-files/screenshots/, and the metainfo names them once
# ZANTO_SCREENSHOT_URL says where they are published.
set(ZANTO_SCREENSHOT_URL "" CACHE STRING "The web folder holding install-files/screenshots/, for the metainfo")
set(ZANTO_SCREENSHOTS ${ZANTO_INSTALL_MADE}/screenshots)
set(ZANTO_METAINFO_SCREENSHOTS "")
if(ZANTO_SCREENSHOT_URL)
    string(REGEX REPLACE "/*$" "" _url "${ZANTO_SCREENSHOT_URL}")
    set(ZANTO_METAINFO_SCREENSHOTS "  <screenshots>
    <screenshot type=\"default\">
      <caption>The turning, zooming picture in full colour</caption>
      <image type=\"source\" width=\"640\" height=\"480\">${_url}/zoom.png</image>
    </screenshot>
    <screenshot>
      <caption>The demo's first moments</caption>
      <image type=\"source\" width=\"640\" height=\"480\">${_url}/title.png</image>
    </screenshot>
  </screenshots>
")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/zantofluxer.metainfo.xml.in
    ${ZANTO_INSTALL_MADE}/org.example.zantofluxer.metainfo.xml @ONLY)
install(FILES ${ZANTO_INSTALL_MADE}/org.example.zantofluxer.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo COMPONENT window)
add_custom_command(OUTPUT ${ZANTO_SCREENSHOTS}/title.png ${ZANTO_SCREENSHOTS}/zoom.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZANTO_SCREENSHOTS}
    COMMAND zantofluxer --headless --quiet --stop-at 21 --screenshot-size 640x480
        --screenshot 3:${ZANTO_SCREENSHOTS}/title.png --screenshot 20:${ZANTO_SCREENSHOTS}/zoom.png
    DEPENDS zantofluxer
    COMMENT "Taking the screenshots from the native run"
    VERBATIM)

add_custom_target(zanto_install_files ALL
    DEPENDS ${ZANTO_COMPLETION} ${ZANTO_ICONS} ${ZANTO_SCREENSHOTS}/title.png
        $<$<BOOL:${ZANTO_HELP2MAN}>:${ZANTO_MAN_PAGE}.gz>)

# The web page (the single file and the served folder) and the DOS program.
if(TARGET zanto_web)
    install(DIRECTORY ${ZANTO_WEB_OUTPUT}/ DESTINATION ${ZANTO_DATA_INSTALL_DIR}/web COMPONENT data)
endif()
if(TARGET zanto_dos_programs)
    install(FILES ${CMAKE_BINARY_DIR}/dos/ZANTOFLX.EXE DESTINATION ${ZANTO_DATA_INSTALL_DIR} COMPONENT data)
endif()
