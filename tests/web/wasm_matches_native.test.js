// The web module run in node, in virtual time, against the native program:
// the report, every published frame's hash and the whole audio stream must
// be the same bytes; with the card's own loop seam too.
//
//   node wasm_matches_native.test.js \
//       MODULE.js ZANTOFLUXER WEB_NATIVE_FRAME_HASHES WORK_DIR
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const wav = require('./wav.js');
const { runHeadless } = require('../../web/node/headless.js');

const [modulePath, program, hashTool, workDir] = process.argv.slice(2);

// Uneven slices of virtual time, so that the result cannot hang on where the
// slices fall (the native run takes quarter seconds).
const SLICES_PS = [1e9, 250e9, 37e9, 3e9, 120e9, 14285714285];

async function runWasm(stopSeconds, cardSeam = 'loop') {
    const run = await runHeadless(modulePath, { stopSeconds, hashFrames: true, slicesPs: SLICES_PS, cardSeam });
    return {
        report: Buffer.from(run.report),
        hashes: run.hashes.map((h) => `${h.index} ${h.time} ${h.hash.toString(16).padStart(16, '0')}`),
        rate: run.audioRate,
        audio: run.audio,
    };
}

function runNative(name, stopSeconds, cardSeam = 'loop') {
    const dir = path.join(workDir, name);
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir, { recursive: true });
    const args = ['--headless', '--report', path.join(dir, 'run.json'), '--wav', path.join(dir, 'run.wav'),
        '--card-seam', cardSeam];
    const stopArgs = stopSeconds === null ? [] : [String(stopSeconds)];
    if (stopSeconds !== null) {
        args.push('--stop-at', String(stopSeconds));
    }
    execFileSync(program, args, { stdio: ['ignore', 'ignore', 'inherit'] });
    const hashes = execFileSync(hashTool, stopArgs, { maxBuffer: 64 << 20 }).toString().trim().split('\n');
    return {
        report: fs.readFileSync(path.join(dir, 'run.json')),
        hashes,
        sound: wav.read(fs.readFileSync(path.join(dir, 'run.wav'))),
    };
}

const RUNS = [
    { name: 'whole-run', title: 'the whole run to the demo\'s own end', stop: null, seam: 'loop' },
    { name: 'switched-off', title: 'a run switched off at 7.5 s', stop: 7.5, seam: 'loop' },
    { name: 'hardware-seam', title: 'the whole run with the card\'s own loop seam', stop: null, seam: 'hardware' },
];

for (const run of RUNS) {
    test(run.title, async () => {
        const native = runNative(run.name, run.stop, run.seam);
        const web = await runWasm(run.stop, run.seam);

        assert.equal(web.report.toString(), native.report.toString(), 'the report');

        assert.ok(native.hashes.length > 100, `the native run published ${native.hashes.length} frames`);
        const firstDifference = native.hashes.findIndex((line, i) => web.hashes[i] !== line);
        assert.equal(firstDifference, -1,
            `frame ${firstDifference}: native "${native.hashes[firstDifference]}", ` +
            `web "${web.hashes[firstDifference]}"`);
        assert.equal(web.hashes.length, native.hashes.length, 'the number of published frames');

        assert.equal(web.rate, native.sound.rate, 'the audio rate');
        assert.equal(native.sound.channels, 2);
        assert.equal(native.sound.bits, 16);
        assert.ok(native.sound.data.length > 4 * native.sound.rate, 'over a second of native audio');
        assert.equal(web.audio.length, native.sound.data.length, 'the audio stream\'s length in bytes');
        assert.ok(web.audio.equals(native.sound.data), `audio differs from byte ${
            web.audio.findIndex((b, i) => b !== native.sound.data[i])}`);
        if (run.seam !== 'loop') {
            // The seam reached the card: the loops' wraps sound otherwise.
            const loop = runNative(`${run.name}-loop`, run.stop, 'loop');
            assert.equal(loop.sound.data.length, native.sound.data.length);
            assert.ok(!loop.sound.data.equals(native.sound.data), 'the same sound with either seam');
        }
    });
}
