# Where an installed zantofluxer puts its files (GNUInstallDirs under any
# prefix), and the files made for an install: the man page, the bash
# completion, the desktop entry and its icons, the package's copyright file
# and changelog. The components are the packages cmake/package.cmake makes:
#   main      the program, its documentation, the web page and the DOS program
#   window    the window module, the desktop entry and the icons
#   recorder  the recorder module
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
if(NOT ZANTO_CHANGELOG_HEAD MATCHES "^zantofluxer \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "CHANGELOG's first entry is not version ${PROJECT_VERSION}: ${ZANTO_CHANGELOG_HEAD}")
endif()

# The documentation: the license in the package's copyright file
# (machine-readable), the changelog compressed as Debian keeps it.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE ZANTO_LICENSE_TEXT)
string(REGEX REPLACE "\n+$" "" ZANTO_LICENSE_TEXT "${ZANTO_LICENSE_TEXT}")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${ZANTO_LICENSE_TEXT}")
set(ZANTO_COPYRIGHT_HOLDER "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^MIT License\n+Copyright[^\n]*\n+" "" ZANTO_LICENSE_BODY "${ZANTO_LICENSE_TEXT}")
string(REGEX REPLACE "\n\n" "\n.\n" ZANTO_LICENSE_BODY "${ZANTO_LICENSE_BODY}")
string(REGEX REPLACE "\n" "\n " ZANTO_LICENSE_BODY "${ZANTO_LICENSE_BODY}")
file(WRITE ${ZANTO_INSTALL_MADE}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: zantofluxer

Files: *
Copyright: ${ZANTO_COPYRIGHT_HOLDER}
License: Expat

License: Expat
 ${ZANTO_LICENSE_BODY}
")
add_custom_command(OUTPUT ${ZANTO_INSTALL_MADE}/changelog.gz
    COMMAND gzip -9n < ${PROJECT_SOURCE_DIR}/CHANGELOG > ${ZANTO_INSTALL_MADE}/changelog.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG
    COMMENT "Compressing the changelog"
    VERBATIM)

# Every package carries the copyright file and the changelog.
foreach(component main window recorder)
    if(component STREQUAL "main")
        set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/zantofluxer)
    else()
        set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/zantofluxer-${component})
    endif()
    install(FILES ${ZANTO_INSTALL_MADE}/copyright ${ZANTO_INSTALL_MADE}/changelog.gz
        DESTINATION ${doc_dir} COMPONENT ${component})
endforeach()
# lintian's findings that stand in the module packages, each with its reason.
foreach(component window recorder)
    set(overrides "# CPack calls ldconfig for every shared object under /usr/lib; the private modules need none, and the call does no harm.
zantofluxer-${component}: maintscript-calls-ldconfig [postinst]
zantofluxer-${component}: maintscript-calls-ldconfig [postrm]
")
    if(component STREQUAL "window")
        string(APPEND overrides "# The entry runs zantofluxer, from the package zantofluxer that this one depends on.
zantofluxer-window: desktop-command-not-in-package zantofluxer [usr/share/applications/zantofluxer.desktop]
")
    endif()
    file(WRITE ${ZANTO_INSTALL_MADE}/lintian/zantofluxer-${component} "${overrides}")
    install(FILES ${ZANTO_INSTALL_MADE}/lintian/zantofluxer-${component}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${component})
endforeach()
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT main)
# The maker's guide, which --help names.
install(FILES docs/making-a-demo.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT main)
# The license text alone; a package holds it in its copyright file instead.
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)

# The man page: the program's own --help through help2man, with the
# README's "Using the program" as a section of its own.
find_program(ZANTO_HELP2MAN help2man)
set(ZANTO_MAN_PAGE ${ZANTO_INSTALL_MADE}/zantofluxer.1)
if(ZANTO_HELP2MAN)
    add_custom_command(OUTPUT ${ZANTO_MAN_PAGE}
        COMMAND ${PROJECT_SOURCE_DIR}/tools/readme-to-man ${PROJECT_SOURCE_DIR}/README.md "Using the program"
            ${ZANTO_INSTALL_MADE}/using.h2m
        COMMAND ${ZANTO_HELP2MAN} --no-info --no-discard-stderr --name=${ZANTO_SUMMARY} --section=1
            --include=${ZANTO_INSTALL_MADE}/using.h2m --output=${ZANTO_MAN_PAGE} $<TARGET_FILE:zantofluxer>
        DEPENDS zantofluxer ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/tools/readme-to-man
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
set(ZANTO_ICON_SIZES 16 32 48 64 128 256)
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
install(DIRECTORY ${ZANTO_ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor COMPONENT window)
file(WRITE ${ZANTO_INSTALL_MADE}/zantofluxer.desktop
"[Desktop Entry]
Type=Application
Name=zantofluxer
Comment=A ${ZANTO_SUMMARY}
Exec=zantofluxer
Icon=zantofluxer
Terminal=false
Categories=AudioVideo;Player;
Keywords=demo;music;rotozoomer;tracker;
")
install(FILES ${ZANTO_INSTALL_MADE}/zantofluxer.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications
    COMPONENT window)

add_custom_target(zanto_install_files ALL
    DEPENDS ${ZANTO_INSTALL_MADE}/changelog.gz ${ZANTO_COMPLETION} ${ZANTO_ICONS}
        $<$<BOOL:${ZANTO_HELP2MAN}>:${ZANTO_MAN_PAGE}.gz>)

# The web page (the single file and the served folder) and the DOS program.
if(TARGET zanto_web)
    install(DIRECTORY ${ZANTO_WEB_OUTPUT}/ DESTINATION ${ZANTO_DATA_INSTALL_DIR}/web COMPONENT main)
endif()
if(TARGET zanto_dos_programs)
    install(FILES ${CMAKE_BINARY_DIR}/dos/ZANTOFLX.EXE DESTINATION ${ZANTO_DATA_INSTALL_DIR} COMPONENT main)
endif()
