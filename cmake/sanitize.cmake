# The sanitizer build (`make sanitize`, in a build folder of its own): every
# host target compiled and linked with the address and undefined-behaviour
# sanitizers, each finding ending the process that made it. A file
# NAME_asan.cpp stands in for its namesake NAME.cpp in this build
# (cmake/target_sources.cmake).
option(ZANTO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# The address sanitizer keeps a shadow of the memory in use and holds freed
# blocks back (256 MB) before reusing them: the tests' ceilings on a run's
# memory grow by ZANTO_MEMORY_FACTOR in this build.
set(ZANTO_MEMORY_FACTOR 1)
if(ZANTO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    set(ZANTO_MEMORY_FACTOR 6)
endif()
add_compile_definitions(ZANTO_MEMORY_FACTOR=${ZANTO_MEMORY_FACTOR})
