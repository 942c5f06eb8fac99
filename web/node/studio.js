// The page's studio in node: its script (studio.js, as the page loads it)
// and an instance of its module, an asset folder on disk handed over as the
// page hands a dropped one, and the page's own save calls on it.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
let studio = null;

// A fresh instance of the module of the studio's script at `scriptPath`.
async function loadStudio(scriptPath) {
    studio = require(path.resolve(scriptPath));
    return studio.create({});
}

// Every entry under `dir`, '/' between the parts, not walking into folders
// the demo does not read (as the page walks a dropped folder).
function listing(dir, read) {
    const entries = [];
    const walk = (prefix) => {
        for (const entry of fs.readdirSync(path.join(dir, prefix), { withFileTypes: true })) {
            const name = prefix === '' ? entry.name : `${prefix}/${entry.name}`;
            entries.push({ name, folder: entry.isDirectory() });
            if (entry.isDirectory() && read.some((file) => file.startsWith(name + '/'))) {
                walk(name);
            }
        }
    };
    walk('');
    return entries;
}

// Hands the folder `dir` to the module `m`, named by `dir` as given; its
// faults and warnings as the module tells them.
function handFolder(m, dir) {
    const encoder = new TextEncoder();
    const read = Array.from({ length: m._zf_asset_file_count() }, (_, i) => m.UTF8ToString(m._zf_asset_file_name(i)));
    const title = encoder.encode(dir);
    m.HEAPU8.set(title, m._zf_folder_buffer(title.length));
    for (const entry of listing(dir, read)) {
        const name = encoder.encode(entry.name);
        m.HEAPU8.set(name, m._zf_entry_buffer(name.length, entry.folder ? 1 : 0));
    }
    for (const file of read.filter((f) => fs.existsSync(path.join(dir, f)))) {
        const name = encoder.encode(file);
        const bytes = fs.readFileSync(path.join(dir, file));
        const at = m._zf_file_buffer(name.length, bytes.length);
        m.HEAPU8.set(name, at);
        m.HEAPU8.set(bytes, at + name.length);
        m._zf_file_written();
    }
    const count = m._zf_take_folder();
    const lines = (many, one) => Array.from({ length: many }, (_, i) => m.UTF8ToString(one(i)));
    return { faults: lines(count, m._zf_folder_fault), warnings: lines(m._zf_folder_warning_count(), m._zf_folder_warning) };
}

// The saves, each on the instance given first, their files as Buffers.
const save = {};
for (const name of ['facts', 'page', 'dos', 'wav', 'timeline', 'screenshot']) {
    save[name] = (m, ...args) => {
        const made = studio.saves(m)[name](...args);
        return made instanceof Uint8Array ? Buffer.from(made) : made;
    };
}

module.exports = { loadStudio, handFolder, save };
