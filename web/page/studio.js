// The page's studio: saves of the folder at hand made by the studio module
// (zantofluxer-studio.js, an instance of its own beside the one that
// plays), each the bytes the native program writes. Loaded by the page only
// when it saves something; node's tests take the same calls.
'use strict';

// The saves on `m`, a studio module instance holding the folder at hand.
// Each returns the file's bytes, or throws an Error with the fault's line.
function zantoStudioSaves(m) {
    function given(bytes) {
        if (bytes !== null) {
            m.HEAPU8.set(bytes, m._zf_studio_input(bytes.length));
        }
    }
    function result() {
        if (!m._zf_studio_made()) {
            throw new Error(m.UTF8ToString(m._zf_studio_fault()));
        }
        const at = m._zf_studio_output();
        return m.HEAPU8.slice(at, at + m._zf_studio_output_size());
    }
    return {
        // The folder's demo.txt (bytes, or null when it has none), checked
        // with its faults named under `folderName`.
        facts(bytes, folderName) {
            const name = new TextEncoder().encode(folderName);
            m.HEAPU8.set(name, m._zf_studio_name(name.length));
            given(bytes === null ? new Uint8Array(0) : bytes);
            const count = m._zf_studio_take_facts(bytes === null ? 0 : 1);
            const faults = Array.from({ length: count }, (_, i) => m.UTF8ToString(m._zf_studio_facts_fault(i)));
            return { faults, holds: m.UTF8ToString(m._zf_studio_fault()) };
        },
        // The exported page, from the web build's single-file page.
        page(template) { given(template); m._zf_studio_export_page(); return result(); },
        // The DOS program, from the DOS build's.
        dos(template) { given(template); m._zf_studio_export_dos(); return result(); },
        wav() { m._zf_studio_wav(); return result(); },
        timeline() { m._zf_studio_timeline(0); return result(); },
        // The picture at `ms` milliseconds of the run (its last after the end).
        screenshot(ms) { m._zf_studio_screenshot(ms); return result(); },
    };
}

if (typeof module !== 'undefined') {
    module.exports = { zantoStudioSaves };
}
