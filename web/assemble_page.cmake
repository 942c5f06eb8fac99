# Assembles the page's script, and the single-file page.
#
# The script is one function around the audio thread's code, the module's
# loader, the engine and the page's own code, so that none of their names
# reach the window. Run with -DPAGE_DIR=... (the markup), -DMINIFIED_DIR=...
# (the scripts and the style sheet as the build minified them),
# -DMODULE_JS=... and either
#   -DSCRIPT=FILE                  the served page's script, or
#   -DHTML=FILE -DICON_URL=FILE    the single-file page: index.html with its
#                                  style sheet, its script (with the module
#                                  whose .wasm is inlined) and icon written in;
# or with -DSTUDIO=FILE -DMUXER_JS=FILE the studio's script (below).
function(read_script file out)
    file(READ ${file} text)
    string(FIND "${text}" "</script" closing)
    if(NOT closing EQUAL -1)
        message(FATAL_ERROR "${file}: holds \"</script\" and cannot be inlined")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(write_atomically file text)
    file(WRITE ${file}.part "${text}")
    file(RENAME ${file}.part ${file})
endfunction()

# The studio's script (-DSTUDIO=FILE -DMODULE_JS=... -DMUXER_JS=FILE or
# empty): the muxer, the studio's module and page/studio.js in one function.
if(DEFINED STUDIO)
    set(muxer "")
    if(MUXER_JS)
        read_script(${MUXER_JS} muxer)
    endif()
    read_script(${MODULE_JS} module)
    read_script(${PAGE_DIR}/studio.js studio)
    write_atomically(${STUDIO} "(function () {\n${muxer}\n// The studio's module, built by emscripten:\n${module}\n// The studio:\n${studio}})();\n")
    return()
endif()

read_script(${MINIFIED_DIR}/worklet.js worklet)
read_script(${MODULE_JS} module)
read_script(${MINIFIED_DIR}/engine.js engine)
read_script(${MINIFIED_DIR}/page.js page_script)
# The module's loader stands in a function of its own, whose source the
# page also hands to the engine's worker, between two comment lines of its
# own, where a test in node finds it in a page.
# The served page's module fetches its code from a file of its own beside
# the page, whose name the loader carries; the single file's carries it inlined.
if(DEFINED SCRIPT)
    set(code_file "'zantofluxer.wasm'")
else()
    set(code_file "null")
endif()
set(script "(function () {\n${worklet}\nfunction zantoModuleSource() {\n// The emulated PC, built by emscripten:\n${module}\n// The emulated PC's end.\ncreateZantofluxer.codeFile = ${code_file};\nreturn createZantofluxer;\n}\n${engine}\n${page_script}})();\n")

if(DEFINED SCRIPT)
    write_atomically(${SCRIPT} "${script}")
    return()
endif()

file(READ ${PAGE_DIR}/index.html page)
file(READ ${MINIFIED_DIR}/page.css style)
file(READ ${ICON_URL} icon)
string(REPLACE "<link rel=\"stylesheet\" href=\"page.css\">" "<style>\n${style}</style>" page "${page}")
string(REPLACE "<script src=\"page.js\"></script>" "<script>\n${script}</script>" page "${page}")
string(REPLACE "href=\"favicon.png\"" "href=\"${icon}\"" page "${page}")
if(page MATCHES "<script src=|<link rel=\"stylesheet\"|href=\"favicon.png\"")
    message(FATAL_ERROR "${PAGE_DIR}/index.html: a file the single-file page cannot inline")
endif()
write_atomically(${HTML} "${page}")
