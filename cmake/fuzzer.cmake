# What every fuzzer's build has in common. Each fuzzer builds with clang in
# a folder of its own (libFuzzer and the sanitizers want their own compiler
# flags on every source it links), configured by its run-*-fuzz script; its
# CMakeLists.txt names its project and includes this file, which gives
# ZANTO_ROOT, the source root.
get_filename_component(ZANTO_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
include(${ZANTO_ROOT}/cmake/target_sources.cmake)

# The address and undefined-behaviour checks, every finding ending the run
# with the input that made it.
set(ZANTO_FUZZ_CHECKS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

# zanto_add_fuzzer(<name> [OWN_PROBES] SOURCES <files...> [INCLUDES <dirs...>]):
# a libFuzzer program of the sources, each carrying the checks and the
# fuzzer's coverage probes; with OWN_PROBES the caller puts the probes on
# the sources it wants them on (COMPILE_OPTIONS of those sources), and the
# others have none. It sees the source root and the demo core's folder.
function(zanto_add_fuzzer name)
    cmake_parse_arguments(ARG "OWN_PROBES" "" "SOURCES;INCLUDES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${ZANTO_ROOT} ${ZANTO_ROOT}/src ${ARG_INCLUDES})
    if(ARG_OWN_PROBES)
        set(probes "")
    else()
        set(probes -fsanitize=fuzzer-no-link)
    endif()
    target_compile_options(${name} PRIVATE ${ZANTO_FUZZ_CHECKS} ${probes} -Wall -Wextra)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer ${ZANTO_FUZZ_CHECKS})
endfunction()
