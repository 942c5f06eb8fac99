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
    const scripts = [...page.matchAll(/<script>\n([\s\S]*?)<\/script>/g)].map((m) => m[1]);
    const module = scripts.filter((text) => /var createZantofluxer\b/.test(text));
    if (module.length !== 1) {
        throw new Error(`${pagePath}: expected one module script, found ${module.length}`);
    }
    fs.writeFileSync(moduleOut, module[0]);
    const holder = page.match(/<script id="zanto-data-image" type="application\/octet-stream">([^<]*)<\/script>/);
    if (holder === null) {
        throw new Error(`${pagePath}: no place for the data image`);
    }
    return Buffer.from(holder[1], 'base64');
}

module.exports = { pageParts };
