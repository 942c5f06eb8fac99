# What the Windows build installs and ships: one folder with the program,
# its modules beside it (the loader looks there), the C++ runtime's DLLs
# they share, the data the exports are made from, and the licences of
# every library inside. CPack makes a zip of it and an NSIS installer with
# a Start-menu entry and an uninstaller (`make windows`).
set(ZANTO_SUMMARY "rebuild of a 1990s PC music demo on an emulated PC")

# The modules lie beside the program; the page and the DOS program the
# exports are made from in data/.
target_compile_definitions(zanto_app PRIVATE "ZANTO_INSTALLED_MODULE_DIR=\".\"" "ZANTO_INSTALLED_DATA_DIR=\"data\"")

install(TARGETS zantofluxer RUNTIME DESTINATION . COMPONENT main)
if(ZANTO_BUILD_MODULES)
    install(TARGETS zantofluxer-window zantofluxer-recorder RUNTIME DESTINATION . LIBRARY DESTINATION . COMPONENT main)
endif()

# The C++ runtime of the cross compiler, shared by the program and its
# modules (one heap, one set of exception types across them).
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
    OUTPUT_VARIABLE ZANTO_LIBSTDCXX_DLL OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll
    OUTPUT_VARIABLE ZANTO_LIBGCC_DLL OUTPUT_STRIP_TRAILING_WHITESPACE)
find_file(ZANTO_WINPTHREAD_DLL libwinpthread-1.dll PATHS /usr/${ZANTO_MINGW}/lib NO_DEFAULT_PATH REQUIRED)
# Stripped of their symbols once, into the build tree, beside the programs
# that run there (the program, the tools the build runs under Wine, the
# tests); the install takes them from there.
set(ZANTO_RUNTIME_DLLS "")
foreach(dll ${ZANTO_LIBSTDCXX_DLL} ${ZANTO_LIBGCC_DLL} ${ZANTO_WINPTHREAD_DLL})
    get_filename_component(name ${dll} NAME)
    set(stripped ${CMAKE_BINARY_DIR}/runtime/${name})
    if(NOT EXISTS ${stripped} OR ${dll} IS_NEWER_THAN ${stripped})
        file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/runtime)
        execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded -o ${stripped} ${dll} COMMAND_ERROR_IS_FATAL ANY)
    endif()
    list(APPEND ZANTO_RUNTIME_DLLS ${stripped})
    foreach(folder app tools tests)
        configure_file(${stripped} ${CMAKE_BINARY_DIR}/${folder}/${name} COPYONLY)
    endforeach()
endforeach()
install(FILES ${ZANTO_RUNTIME_DLLS} DESTINATION . COMPONENT main)

# The page and the DOS program, from a Linux build that has them
# (ZANTO_NATIVE_BUILD): the exports are made from them.
set(ZANTO_NATIVE_BUILD "" CACHE PATH "A Linux build folder with the web page and the DOS program")
# made in the Linux build, and where an install keeps it (under data/)
foreach(pair "web/zantofluxer.html|web" "dos/ZANTOFLX.EXE|.")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 made)
    list(GET pair 1 installed)
    if(ZANTO_NATIVE_BUILD AND EXISTS ${ZANTO_NATIVE_BUILD}/${made})
        install(FILES ${ZANTO_NATIVE_BUILD}/${made} DESTINATION data/${installed} COMPONENT main)
        # Where the program in the build tree looks for it.
        configure_file(${ZANTO_NATIVE_BUILD}/${made} ${CMAKE_BINARY_DIR}/${made} COPYONLY)
    endif()
endforeach()

# The licences: the program's, and each library's from its Debian source
# package's copyright file.
set(ZANTO_WINDOWS_SOURCES "" CACHE PATH "Where tools/fetch-debian-sources unpacked the libraries' sources")
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION licences RENAME zantofluxer.txt COMPONENT main)
foreach(library libpng sdl2 x264 ffmpeg)
    if(EXISTS ${ZANTO_WINDOWS_SOURCES}/${library}/debian/copyright)
        install(FILES ${ZANTO_WINDOWS_SOURCES}/${library}/debian/copyright DESTINATION licences
            RENAME ${library}.txt COMPONENT main)
    endif()
endforeach()
# zlib; the C++ runtime (GCC's, with its runtime library exception); the
# POSIX threads library of mingw-w64.
foreach(package libz-mingw-w64 gcc-mingw-w64-base mingw-w64-x86-64-dev)
    if(EXISTS /usr/share/doc/${package}/copyright)
        install(FILES /usr/share/doc/${package}/copyright DESTINATION licences RENAME ${package}.txt COMPONENT main)
    endif()
endforeach()

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME zantofluxer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the zantofluxer authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${ZANTO_SUMMARY})
set(CPACK_PACKAGE_FILE_NAME zantofluxer-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY zantofluxer)
set(CPACK_PACKAGE_EXECUTABLES zantofluxer zantofluxer)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_NSIS_DISPLAY_NAME zantofluxer)
set(CPACK_NSIS_PACKAGE_NAME zantofluxer)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_MODIFY_PATH OFF)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# The Start-menu entry plays the demo in the window (the program's mode
# without options); the licences beside it.
set(CPACK_NSIS_MENU_LINKS "licences" "Licences")
include(CPack)
