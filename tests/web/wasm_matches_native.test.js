// The web module run in node, in virtual time, against the native program:
// the report, every published frame's hash and the whole audio stream must
// be the same bytes; with the card's own loop seam too.
//
//   node wasm_matches_native.test.js \
//       MODULE.js ZANTOFLUXER WEB_NATIVE_FRAME_HASHES WORK_DIR
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { runWasm, runNative, assertSameRun } = require('./native_run.js');

const [modulePath, program, hashTool, workDir] = process.argv.slice(2);

const RUNS = [
    { name: 'whole-run', title: 'the whole run to the demo\'s own end', stop: null, seam: 'loop' },
    { name: 'switched-off', title: 'a run switched off at 7.5 s', stop: 7.5, seam: 'loop' },
    { name: 'hardware-seam', title: 'the whole run with the card\'s own loop seam', stop: null, seam: 'hardware' },
];

for (const run of RUNS) {
    test(run.title, async () => {
        const native = runNative(program, hashTool, path.join(workDir, run.name), run.stop, null, run.seam);
        const web = await runWasm(modulePath, run.stop, null, run.seam);
        assertSameRun(web, native);
        if (run.seam !== 'loop') {
            // The seam reached the card: the loops' wraps sound otherwise.
            const loop = runNative(program, hashTool, path.join(workDir, `${run.name}-loop`), run.stop);
            assert.equal(loop.sound.data.length, native.sound.data.length);
            assert.ok(!loop.sound.data.equals(native.sound.data), 'the same sound with either seam');
        }
    });
}
