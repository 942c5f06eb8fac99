// The web module run in node, in virtual time, against the native program:
// the report, every published frame's hash and the whole audio stream must
// be the same bytes.
//
//   node wasm_matches_native.test.js \
//       MODULE.js ZANTOFLUXER WEB_NATIVE_FRAME_HASHES WORK_DIR
'use strict';

const test = require('node:test');
const path = require('node:path');
const { runWasm, runNative, assertSameRun } = require('./native_run.js');

const [modulePath, program, hashTool, workDir] = process.argv.slice(2);

const RUNS = [
    { name: 'whole-run', title: 'the whole run to the demo\'s own end', stop: null },
    { name: 'switched-off', title: 'a run switched off at 7.5 s', stop: 7.5 },
];

for (const run of RUNS) {
    test(run.title, async () => {
        const native = runNative(program, hashTool, path.join(workDir, run.name), run.stop);
        const web = await runWasm(modulePath, run.stop);
        assertSameRun(web, native);
    });
}
