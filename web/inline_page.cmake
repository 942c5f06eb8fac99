# Assembles the single-file page: index.html with its style sheet, its
# scripts and the module (its .wasm already inlined) written into it.
# Run with -DPAGE_DIR=... -DMODULE_JS=... -DOUTPUT=...
file(READ ${PAGE_DIR}/index.html page)

function(inline_script name file)
    file(READ ${file} text)
    string(FIND "${text}" "</script" closing)
    if(NOT closing EQUAL -1)
        message(FATAL_ERROR "${file}: holds \"</script\" and cannot be inlined")
    endif()
    string(REPLACE "<script src=\"${name}\"></script>" "<script>\n${text}</script>" page "${page}")
    set(page "${page}" PARENT_SCOPE)
endfunction()

file(READ ${PAGE_DIR}/page.css style)
string(REPLACE "<link rel=\"stylesheet\" href=\"page.css\">" "<style>\n${style}</style>" page "${page}")
inline_script(worklet.js ${PAGE_DIR}/worklet.js)
inline_script(zantofluxer.js ${MODULE_JS})
inline_script(page.js ${PAGE_DIR}/page.js)
if(page MATCHES "<script src=|<link rel=\"stylesheet\"")
    message(FATAL_ERROR "${PAGE_DIR}/index.html: a file the single-file page cannot inline")
endif()
file(WRITE ${OUTPUT}.part "${page}")
file(RENAME ${OUTPUT}.part ${OUTPUT})
