// The parts of an exported single-file page that a run in node needs: the
// module's script (its .wasm inlined) and the packed data image the page
// carries.
'use strict';

const fs = require('node:fs');

// Splits PAGE.html; writes the module's script to MODULE_OUT.js so that node
// can load it, and returns the data image's bytes (empty for make web's page,
// which plays its built-in image).
function pageParts(pagePath, moduleOut) {
    const page = fs.readFileSync(pagePath, 'latin1');
    // The page's script holds the module between two comment lines of the
    // build's own (web/assemble_page.cmake).
    const module = page.match(/\n\/\/ The emulated PC, built by emscripten:\n([\s\S]*?)\n\/\/ The emulated PC's end\.\n/);
    if (module === null || !/var createZantofluxer\b/.test(module[1])) {
        throw new Error(`${pagePath}: no module script found`);
    }
    fs.writeFileSync(moduleOut, module[1]);
    const holder = page.match(/<script id="zanto-data-image" type="application\/octet-stream">([^<]*)<\/script>/);
    if (holder === null) {
        throw new Error(`${pagePath}: no place for the data image`);
    }
    return Buffer.from(holder[1], 'base64');
}

module.exports = { pageParts };
