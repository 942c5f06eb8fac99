// The native program's headless run, and its comparison with a run of the
// web module: the report, every published frame's hash and the whole audio
// stream must be the same bytes.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const wav = require('./wav.js');
const png = require('../../web/node/png.js');
const { runHeadless } = require('../../web/node/headless.js');

// Uneven slices of virtual time, so that the result cannot hang on where the
// slices fall (the native run takes quarter seconds).
const SLICES_PS = [1e9, 250e9, 37e9, 3e9, 120e9, 14285714285];

// The module at `modulePath` run to `stopSeconds` (null: to the demo's end),
// on `image` (a packed data image) or its built-in one, with the card's loop
// seam `cardSeam` ('loop' or 'hardware', as --card-seam).
async function runWasm(modulePath, stopSeconds, image = null, cardSeam = 'loop') {
    const run = await runHeadless(modulePath,
        { stopSeconds, hashFrames: true, slicesPs: SLICES_PS, image, cardSeam });
    return {
        report: Buffer.from(run.report),
        hashes: run.hashes.map((h) => `${h.index} ${h.time} ${h.hash.toString(16).padStart(16, '0')}`),
        rate: run.audioRate,
        audio: run.audio,
    };
}

// The native program's run in `dir`, on `assets` or the built-in image. The
// seam changes the sound only, so the frames' hashes are taken without it.
function runNative(program, hashTool, dir, stopSeconds, assets = null, cardSeam = 'loop') {
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir, { recursive: true });
    const assetArgs = assets === null ? [] : ['--assets', assets];
    const args = [...assetArgs, '--headless', '--report', path.join(dir, 'run.json'), '--wav', path.join(dir, 'run.wav'),
        '--card-seam', cardSeam];
    const stopArgs = stopSeconds === null ? [] : [String(stopSeconds)];
    if (stopSeconds !== null) {
        args.push('--stop-at', String(stopSeconds));
    }
    execFileSync(program, args, { stdio: ['ignore', 'ignore', 'inherit'] });
    const hashes = execFileSync(hashTool, [...assetArgs, ...stopArgs], { maxBuffer: 64 << 20 })
        .toString().trim().split('\n');
    return {
        report: fs.readFileSync(path.join(dir, 'run.json')),
        hashes,
        sound: wav.read(fs.readFileSync(path.join(dir, 'run.wav'))),
    };
}

// The native sync view's panel at each of `moments` (seconds), as RGBA of
// `width` x `height`, the module's panel size: cut from screenshots with
// the view 400 pixels high, where the panel is drawn one for one right of
// a picture area 640 wide.
function nativePanels(program, dir, moments, width, height) {
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir, { recursive: true });
    const args = ['--headless', '--hud', '--screenshot-size', `640x${height}`,
                  '--stop-at', String(Math.max(...moments) + 1)];
    moments.forEach((s, i) => args.push('--screenshot', `${s}:${path.join(dir, `${i}.png`)}`));
    execFileSync(program, args, { stdio: ['ignore', 'ignore', 'inherit'] });
    return moments.map((s, i) => {
        const shot = png.readRgbAsRgba(fs.readFileSync(path.join(dir, `${i}.png`)));
        assert.deepEqual([shot.width, shot.height], [640 + width, height], `the native screenshot at ${s} s`);
        const panel = Buffer.alloc(width * height * 4);
        for (let y = 0; y < height; y++) {
            shot.rgba.copy(panel, y * width * 4, (y * shot.width + 640) * 4, (y * shot.width + 640 + width) * 4);
        }
        return panel;
    });
}

function assertSameRun(web, native) {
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
}

module.exports = { runWasm, runNative, nativePanels, assertSameRun };
