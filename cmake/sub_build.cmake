# zanto_sub_build(<out> <build folder> [<target>]): the command that builds a
# sub-build's folder (the web page, the DOS programs). Under the Makefile
# generator it is make itself, run as $(MAKE), so that the sub-build shares
# the parent's jobserver and its -j; otherwise `cmake --build`.
function(zanto_sub_build out folder)
    if(CMAKE_GENERATOR MATCHES "Makefiles")
        set(command "$(MAKE)" -C ${folder} ${ARGN})
    else()
        set(command ${CMAKE_COMMAND} --build ${folder})
        if(ARGN)
            list(APPEND command --target ${ARGN})
        endif()
    endif()
    set(${out} ${command} PARENT_SCOPE)
endfunction()
