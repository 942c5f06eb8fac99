# The DOS programs inside the native tree: target zanto_dos_programs
# configures and builds dos/ (a project of its own, with clang as the cross
# compiler) into build/dos/, the same place as `make dos`. Without clang the
# build leaves them out and says so; the test suite then fails on them.
option(ZANTO_BUILD_DOS "Build the DOS programs (needs clang)" ON)
set(ZANTO_DOS_LEFT_OUT "")
if(NOT ZANTO_BUILD_DOS)
    set(ZANTO_DOS_LEFT_OUT "ZANTO_BUILD_DOS is OFF")
    return()
endif()
find_program(ZANTO_DOS_CLANGXX NAMES clang++ clang++-14)
if(NOT ZANTO_DOS_CLANGXX)
    set(ZANTO_DOS_LEFT_OUT "clang is missing (tools/install-deps dos)")
    message(NOTICE "Leaving out the DOS program: ${ZANTO_DOS_LEFT_OUT}")
    return()
endif()

set(ZANTO_DOS_BUILD ${CMAKE_BINARY_DIR}/dos)
# The DOS build sets its own flags: the host's CFLAGS and the like (a package
# build's hardening flags) are not for the real-mode program.
set(ZANTO_DOS_ENV ${CMAKE_COMMAND} -E env --unset=CFLAGS --unset=CXXFLAGS --unset=CPPFLAGS --unset=LDFLAGS)
zanto_sub_build(ZANTO_DOS_MAKE ${ZANTO_DOS_BUILD})
add_custom_target(zanto_dos_programs ALL
    COMMAND ${ZANTO_DOS_ENV} ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR}/dos -B ${ZANTO_DOS_BUILD}
        -DCMAKE_BUILD_TYPE=Release
    COMMAND ${ZANTO_DOS_ENV} ${ZANTO_DOS_MAKE}
    COMMENT "Building the DOS programs"
    VERBATIM)
