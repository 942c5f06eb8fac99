# Which source files a build compiles, one rule for the native, web and DOS
# builds. A file that differs per target sits beside its namesake with the
# target in its name, on one of two axes:
#   the processor: NAME_x86_64.cpp, NAME_i386.cpp (the 386: the DOS program,
#     or a 32-bit x86 host), NAME_wasm.cpp (the web page);
#   the host operating system: NAME_posix.cpp (Linux and the other systems
#     with POSIX calls, the web page's runtime included), NAME_windows.cpp;
# and NAME_portable.cpp for every target without a file of its own. For each
# NAME a build keeps the first that exists of NAME_<processor>.cpp,
# NAME_<system>.cpp, NAME_portable.cpp and NAME.cpp, and drops the others;
# every other file is kept. A new file in any folder therefore needs no edit
# in any build. A build for no operating system (the DOS program's core)
# takes no NAME_<system>.cpp.
# NAME_asan.cpp stands in for NAME.cpp in the sanitizer build (ZANTO_SANITIZE,
# cmake/sanitize.cmake) and is left out of every other.

set(ZANTO_SOURCE_TARGETS x86_64 i386 wasm portable)
set(ZANTO_SOURCE_SYSTEMS posix windows)
get_filename_component(ZANTO_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# zanto_host_target(<out-var>): the target a build for this toolchain's
# processor takes its files for (`portable` where no file is named for it).
function(zanto_host_target out)
    if(EMSCRIPTEN)
        set(target wasm)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
        set(target x86_64)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^i[3-6]86$")
        set(target i386)
    else()
        set(target portable)
    endif()
    set(${out} ${target} PARENT_SCOPE)
endfunction()

# zanto_host_system(<out-var>): the operating system a build for this
# toolchain takes its NAME_<system>.cpp files for: windows for a Windows
# toolchain, none for a bare one (CMAKE_SYSTEM_NAME Generic), else posix.
function(zanto_host_system out)
    if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
        set(system windows)
    elseif(CMAKE_SYSTEM_NAME STREQUAL "Generic")
        set(system none)
    else()
        set(system posix)
    endif()
    set(${out} ${system} PARENT_SCOPE)
endfunction()

# zanto_target_sources(<out-var> <target> [RECURSE] [SYSTEM <system>]
# <folder>...): the .cpp files of the folders (and their subfolders with
# RECURSE) that a build for the processor <target> on the operating system
# <system> (by default this toolchain's, zanto_host_system) compiles, in the
# folders' order, each folder's files sorted.
function(zanto_target_sources out target)
    cmake_parse_arguments(ARG "RECURSE" "SYSTEM" "" ${ARGN})
    if(ARG_SYSTEM)
        set(system ${ARG_SYSTEM})
    else()
        zanto_host_system(system)
    endif()
    if(NOT system IN_LIST ZANTO_SOURCE_SYSTEMS AND NOT system STREQUAL "none")
        message(FATAL_ERROR "zanto_target_sources: no system \"${system}\" (${ZANTO_SOURCE_SYSTEMS} none)")
    endif()
    if(NOT target IN_LIST ZANTO_SOURCE_TARGETS)
        message(FATAL_ERROR "zanto_target_sources: no target \"${target}\" (${ZANTO_SOURCE_TARGETS})")
    endif()
    # A build looks again when a folder gains or loses a file; a script
    # (the rule's own test) has no build to look again.
    set(depends CONFIGURE_DEPENDS)
    if(CMAKE_SCRIPT_MODE_FILE)
        set(depends "")
    endif()
    set(found)
    foreach(folder ${ARG_UNPARSED_ARGUMENTS})
        if(ARG_RECURSE)
            file(GLOB_RECURSE files ${depends} ${folder}/*.cpp)
        else()
            file(GLOB files ${depends} ${folder}/*.cpp)
        endif()
        list(APPEND found ${files})
    endforeach()
    string(JOIN "|" suffixes ${ZANTO_SOURCE_TARGETS} ${ZANTO_SOURCE_SYSTEMS})
    set(kept)
    foreach(source ${found})
        if(source MATCHES "_asan\\.cpp$")
            if(ZANTO_SANITIZE)
                list(APPEND kept ${source})
            endif()
            continue()
        endif()
        string(REGEX REPLACE "\\.cpp$" "_asan.cpp" sanitized ${source})
        if(ZANTO_SANITIZE AND EXISTS ${sanitized})
            continue()
        endif()
        if(source MATCHES "^(.*)_(${suffixes})\\.cpp$")
            set(name ${CMAKE_MATCH_1})
        else()
            string(REGEX REPLACE "\\.cpp$" "" name ${source})
        endif()
        # The file this build takes for NAME.
        if(EXISTS ${name}_${target}.cpp)
            set(chosen ${name}_${target}.cpp)
        elseif(NOT system STREQUAL "none" AND EXISTS ${name}_${system}.cpp)
            set(chosen ${name}_${system}.cpp)
        elseif(EXISTS ${name}_portable.cpp)
            set(chosen ${name}_portable.cpp)
        else()
            set(chosen ${name}.cpp)
        endif()
        if(source STREQUAL chosen)
            list(APPEND kept ${source})
        endif()
    endforeach()
    set(${out} ${kept} PARENT_SCOPE)
endfunction()

# zanto_library_sources(<out-var> <library> <target>): the sources of a
# library that more than one build compiles, for <target>:
#   core            src/: the demo
#   machine         machine/: the emulated PC, its binding to the core included
#   assetio         tools/assetio/: reading, checking and packing asset folders
#   embedded_image  tools/assetio/embedded/: the data image built into a program
function(zanto_library_sources out library target)
    set(root ${ZANTO_SOURCE_ROOT})
    if(library STREQUAL core)
        zanto_target_sources(sources ${target} RECURSE ${root}/src)
    elseif(library STREQUAL machine)
        zanto_target_sources(sources ${target} RECURSE ${root}/machine)
    elseif(library STREQUAL assetio)
        zanto_target_sources(sources ${target} ${root}/tools/assetio)
    elseif(library STREQUAL embedded_image)
        zanto_target_sources(sources ${target} ${root}/tools/assetio/embedded)
    else()
        message(FATAL_ERROR "zanto_library_sources: no library \"${library}\"")
    endif()
    set(${out} ${sources} PARENT_SCOPE)
endfunction()
