// The web module run in node, in virtual time, against the native program:
// the report, every published frame's hash and the whole audio stream must
// be the same bytes.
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

async function runWasm(stopSeconds) {
    const run = await runHeadless(modulePath, { stopSeconds, hashFrames: true, slicesPs: SLICES_PS });
    return {
        report: Buffer.from(run.report),
        hashes: run.hashes.map((h) => `${h.index} ${h.time} ${h.hash.toString(16).padStart(16, '0')}`),
        rate: run.audioRate,
        audio: run.audio,
    };
}

function runNative(name, stopSeconds) {
    const dir = path.join(workDir, name);
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir, { recursive: true });
    const args = ['--headless', '--report', path.join(dir, 'run.json'), '--wav', path.join(dir, 'run.wav')];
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
    { name: 'whole-run', title: 'the whole run to the demo\'s own end', stop: null },
    { name: 'switched-off', title: 'a run switched off at 7.5 s', stop: 7.5 },
];

for (const run of RUNS) {
    test(run.title, async () => {
        const native = runNative(run.name, run.stop);
        const web = await runWasm(run.stop);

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
    });
}

// A seek takes a fresh machine to the moment as the native seek does: the
// display then is the native screenshot at that moment, and the stream from
// there on is the native WAV's tail, to the last byte. Moments before the
// music starts, inside frames, and where a retrace begins (a step by frames
// goes there; the machine stops on it exactly).
const png = require('../../web/node/png.js');
test('a seek shows the native picture at the moment and plays the native sound from there', async () => {
    const create = require(path.resolve(modulePath));
    const m = await create({ wasmBinary: fs.readFileSync(path.resolve(modulePath).replace(/\.js$/, '.wasm')) });
    const SEEKS_PS = [1e11, 7.5e12, 33.3e12, m._zf_retrace_start(1680)];
    const dir = path.join(workDir, 'seeks');
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir, { recursive: true });
    const args = ['--headless', '--wav', path.join(dir, 'run.wav')];
    // Picoseconds written as exact decimal seconds.
    const secondsText = (ps) => `${Math.floor(ps / 1e12)}.${String(ps % 1e12).padStart(12, '0')}`;
    SEEKS_PS.forEach((ps, i) => args.push('--screenshot', `${secondsText(ps)}:${path.join(dir, `${i}.png`)}`));
    execFileSync(program, args, { stdio: ['ignore', 'ignore', 'inherit'] });
    const sound = wav.read(fs.readFileSync(path.join(dir, 'run.wav')));
    for (const [i, ps] of SEEKS_PS.entries()) {
        const seconds = ps / 1e12;
        m._zf_power_on(0);
        m._zf_seek(ps);
        assert.equal(m._zf_show(ps), 1);
        const picture = Buffer.from(m.HEAPU8.subarray(m._zf_rgba(), m._zf_rgba() + 320 * 200 * 4));
        assert.ok(picture.equals(png.readIndexedAsRgba(fs.readFileSync(path.join(dir, `${i}.png`))).rgba),
                  `the picture after a seek to ${seconds} s`);
        const chunks = [];
        while (!m._zf_ended() || m._zf_audio_frames() > 0) {
            m._zf_run_until(m._zf_now_ps() + 1e12);
            const from = m._zf_audio_data();
            chunks.push(Buffer.from(m.HEAPU8.slice(from, from + m._zf_audio_frames() * 4)));
            m._zf_audio_taken();
        }
        const tail = Buffer.concat(chunks);
        const first = sound.data.length / 4 - tail.length / 4;
        // The stream begins at the moment to within the sample under way.
        assert.ok(Math.abs(first - seconds * sound.rate) < 2,
                  `after a seek to ${seconds} s the stream begins at frame ${first}`);
        assert.ok(tail.equals(sound.data.subarray(first * 4)), `the sound after a seek to ${seconds} s`);
    }
});

test('the calls before a machine is switched on do nothing', async () => {
    const create = require(path.resolve(modulePath));
    const m = await create({ wasmBinary: fs.readFileSync(path.resolve(modulePath).replace(/\.js$/, '.wasm')) });
    m._zf_run_until(1e12);
    m._zf_seek(1e12);
    m._zf_switch_off();
    m._zf_audio_taken();
    assert.deepEqual([m._zf_ended(), m._zf_now_ps(), m._zf_audio_rate(), m._zf_audio_frames(), m._zf_show(0),
                      m._zf_rgba(), m._zf_report(), m._zf_hash_count()], [0, 0, 0, 0, 0, 0, 0, 0]);
});
