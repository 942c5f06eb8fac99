# The rule that picks a build's files (cmake/target_sources.cmake), on a
# folder of every kind of name: for each processor and system, which file
# of each NAME is kept. Run as cmake -DWORK=<folder> -P this file.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/target_sources.cmake)
if(NOT WORK)
    message(FATAL_ERROR "WORK: the folder to make the test's files in")
endif()
file(REMOVE_RECURSE ${WORK})
set(files
    plain.cpp                                      # one file for every build
    os.cpp os_windows.cpp                          # a system's own beside the rest's
    system_posix.cpp system_windows.cpp system_wasm.cpp  # no plain file at all
    cpu.cpp cpu_x86_64.cpp cpu_posix.cpp           # the processor's before the system's
    rest_posix.cpp rest_portable.cpp               # the portable one where the system has none
    switch_posix.cpp switch_posix_asan.cpp)        # the sanitizer's in its build only
foreach(name ${files})
    file(WRITE ${WORK}/${name} "")
endforeach()

# processor | system | sanitized | the files kept, in order
set(cases
    "x86_64|posix|OFF|cpu_x86_64.cpp,os.cpp,plain.cpp,rest_posix.cpp,switch_posix.cpp,system_posix.cpp"
    "x86_64|windows|OFF|cpu_x86_64.cpp,os_windows.cpp,plain.cpp,rest_portable.cpp,system_windows.cpp"
    "wasm|posix|OFF|cpu_posix.cpp,os.cpp,plain.cpp,rest_posix.cpp,switch_posix.cpp,system_wasm.cpp"
    "i386|none|OFF|cpu.cpp,os.cpp,plain.cpp,rest_portable.cpp"
    "portable|windows|OFF|cpu.cpp,os_windows.cpp,plain.cpp,rest_portable.cpp,system_windows.cpp"
    "x86_64|posix|ON|cpu_x86_64.cpp,os.cpp,plain.cpp,rest_posix.cpp,switch_posix_asan.cpp,system_posix.cpp")
set(failed 0)
foreach(case ${cases})
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 target)
    list(GET fields 1 system)
    list(GET fields 2 ZANTO_SANITIZE)
    list(GET fields 3 expected)
    string(REPLACE "," ";" expected "${expected}")
    zanto_target_sources(kept ${target} SYSTEM ${system} ${WORK})
    set(names "")
    foreach(file ${kept})
        get_filename_component(name ${file} NAME)
        list(APPEND names ${name})
    endforeach()
    list(SORT names)
    if(NOT names STREQUAL expected)
        message(SEND_ERROR "${target} on ${system} (sanitized ${ZANTO_SANITIZE}): kept ${names}, not ${expected}")
        set(failed 1)
    endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
if(failed)
    message(FATAL_ERROR "the file rule kept the wrong files")
endif()
