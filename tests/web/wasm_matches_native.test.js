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
const png = require('../../web/node/png.js');
const { runWasm, runNative, nativePanels, assertSameRun } = require('./native_run.js');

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

// The module, loaded afresh: a machine of its own.
async function loadModule() {
    const create = require(path.resolve(modulePath));
    return create({ wasmBinary: fs.readFileSync(path.resolve(modulePath).replace(/\.js$/, '.wasm')) });
}

// Picoseconds written as exact decimal seconds.
const secondsText = (ps) => `${Math.floor(ps / 1e12)}.${String(ps % 1e12).padStart(12, '0')}`;

// The native headless run's whole sound and its screenshots at each of
// `momentsPs`, in the folder `name` of the work folder.
function nativeSeekRun(name, momentsPs) {
    const dir = path.join(workDir, name);
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir, { recursive: true });
    const args = ['--headless', '--wav', path.join(dir, 'run.wav')];
    momentsPs.forEach((ps, i) => args.push('--screenshot', `${secondsText(ps)}:${path.join(dir, `${i}.png`)}`));
    execFileSync(program, args, { stdio: ['ignore', 'ignore', 'inherit'] });
    return {
        sound: wav.read(fs.readFileSync(path.join(dir, 'run.wav'))),
        picture: (i) => png.readIndexedAsRgba(fs.readFileSync(path.join(dir, `${i}.png`))).rgba,
    };
}

// A seek of the module's machine to `momentsPs[i]`: the display then is the
// native screenshot at that moment, and the stream from there on is the
// native WAV's tail, to the last byte.
function assertSeekMatchesNative(m, native, momentsPs, i) {
    const ps = momentsPs[i];
    const seconds = ps / 1e12;
    m._zf_seek(ps);
    assert.equal(m._zf_show(ps), 1);
    const picture = Buffer.from(m.HEAPU8.subarray(m._zf_rgba(), m._zf_rgba() + 320 * 200 * 4));
    assert.ok(picture.equals(native.picture(i)), `the picture after a seek to ${seconds} s`);
    const chunks = [];
    while (!m._zf_ended() || m._zf_audio_frames() > 0) {
        m._zf_run_until(m._zf_now_ps() + 1e12);
        const from = m._zf_audio_data();
        chunks.push(Buffer.from(m.HEAPU8.slice(from, from + m._zf_audio_frames() * 4)));
        m._zf_audio_taken();
    }
    const tail = Buffer.concat(chunks);
    const { sound } = native;
    const first = sound.data.length / 4 - tail.length / 4;
    // The stream begins at the moment to within the sample under way.
    assert.ok(Math.abs(first - seconds * sound.rate) < 2,
              `after a seek to ${seconds} s the stream begins at frame ${first}`);
    assert.ok(tail.equals(sound.data.subarray(first * 4)), `the sound after a seek to ${seconds} s`);
}

// A seek takes a fresh machine to the moment as the native seek does.
// Moments before the music starts, inside frames, and where a retrace
// begins (a step by frames goes there; the machine stops on it exactly).
test('a seek shows the native picture at the moment and plays the native sound from there', async () => {
    const m = await loadModule();
    const SEEKS_PS = [1e11, 7.5e12, 33.3e12, m._zf_retrace_start(1680)];
    const native = nativeSeekRun('seeks', SEEKS_PS);
    for (const i of SEEKS_PS.keys()) {
        m._zf_power_on(0, 0);
        assertSeekMatchesNative(m, native, SEEKS_PS, i);
    }
});

// Seeks within one run go back and on through the copies the run laid
// every few seconds (a power-on with the same image is the run put back to
// its start, its copies kept): at each moment, in no order, near copies and
// between them, the display is the native screenshot there and the stream
// from there on the native WAV's tail.
test('seeks back and on within one run give the native picture and sound', async () => {
    const m = await loadModule();
    const SEEKS_PS = [52.5, 3.999, 40.001, 8, 59.25, 0.75, 27.125, 16.002, 44.5, 12.25].map((s) => Math.round(s * 1e12));
    const native = nativeSeekRun('seeks-within', SEEKS_PS);
    // The first run to the end lays the copies.
    m._zf_power_on(0, 0);
    while (!m._zf_ended()) {
        m._zf_run_until(m._zf_now_ps() + 5e12);
        m._zf_audio_taken();
    }
    const copies = m._zf_copy_count();
    assert.ok(copies >= 15, `${copies} copies of a run of 60.8 s`);
    for (const i of SEEKS_PS.keys()) {
        m._zf_power_on(0, 0);
        assert.equal(m._zf_now_ps(), 0, 'switched on again');
        assert.equal(m._zf_copy_count(), copies, 'the run\'s copies kept');
        assertSeekMatchesNative(m, native, SEEKS_PS, i);
    }
});

test('the calls before a machine is switched on do nothing', async () => {
    const m = await loadModule();
    m._zf_run_until(1e12);
    m._zf_seek(1e12);
    m._zf_switch_off();
    m._zf_audio_taken();
    assert.deepEqual([m._zf_ended(), m._zf_now_ps(), m._zf_audio_rate(), m._zf_audio_frames(), m._zf_show(0),
                      m._zf_rgba(), m._zf_panel_rgba(), m._zf_report(), m._zf_hash_count()],
                     [0, 0, 0, 0, 0, 0, 0, 0, 0]);
});

// The sync view's panel, drawn in the module by the window's own code, is
// the native program's: the panel of its screenshot with the view at each
// moment, both in a run played on and after a seek to the moment.
test('the sync view\'s panel is the native one, played on and after a seek', async () => {
    const m = await loadModule();
    const MOMENTS_S = [0.5, 7.5, 21.25, 33.3, 47.9];
    const [width, height] = [m._zf_panel_width(), m._zf_panel_height()];
    const native = nativePanels(program, path.join(workDir, 'panels'), MOMENTS_S, width, height);
    const panelNow = () => {
        const from = m._zf_panel_rgba();
        assert.ok(from, 'a panel for the frame shown');
        return Buffer.from(m.HEAPU8.subarray(from, from + width * height * 4));
    };
    m._zf_power_on(0, 0);
    const panels = new Set();
    for (const [i, s] of MOMENTS_S.entries()) {
        m._zf_run_until((s + 0.25) * 1e12);  // the page's lead ahead of the moment
        assert.equal(m._zf_show(s * 1e12), 1);
        const panel = panelNow();
        assert.ok(panel.equals(native[i]), `the panel played on to ${s} s`);
        panels.add(panel.toString('base64'));
    }
    assert.equal(panels.size, MOMENTS_S.length, 'the panel changes with the moment');
    for (const [i, s] of MOMENTS_S.entries()) {
        m._zf_power_on(0, 0);
        m._zf_seek(s * 1e12);
        assert.equal(m._zf_show(s * 1e12), 1);
        assert.ok(panelNow().equals(native[i]), `the panel after a seek to ${s} s`);
    }
    // A frame no longer kept has no panel: the one shown gives way to
    // later frames after 3.5 s of them.
    m._zf_run_until(m._zf_now_ps() + 5e12);
    assert.equal(m._zf_panel_rgba(), 0);
});
