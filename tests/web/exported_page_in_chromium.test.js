// A page exported from the export tests' own asset folder, opened from disk
// in headless Chromium: a live run started by a click plays the beginning of
// that folder's native WAV, and a seek while paused shows the native
// screenshot of each moment exactly.
//
//   node exported_page_in_chromium.test.js ZANTOFLUXER CHROMIUM ASSET_DIR WORK_DIR
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { Browser } = require('./devtools.js');
const { checkAgainstNative, openPage } = require('./page_harness.js');
const png = require('../../web/node/png.js');
const wav = require('./wav.js');

const [program, chromium, assets, workDir] = process.argv.slice(2);

// Moments of the folder's run: its start, the first texture, the first
// page of text, the second texture after it.
const MOMENTS = [0.5, 1.5, 4.5, 8];
const LIVE_TIMEOUT_SECONDS = 90;
const LEAD_SECONDS = 0.5;

test('the exported page, opened from disk, shows and plays its own folder', async (t) => {
    fs.rmSync(workDir, { recursive: true, force: true });
    fs.mkdirSync(workDir, { recursive: true });
    const page = path.join(workDir, 'exported.html');
    execFileSync(program, ['--assets', assets, '--export-page', page], { stdio: ['ignore', 'ignore', 'inherit'] });

    const args = ['--assets', assets, '--headless', '--wav', path.join(workDir, 'run.wav'), '--stop-at', '12'];
    MOMENTS.forEach((s, i) => args.push('--screenshot', `${s}:${path.join(workDir, `moment${i}.png`)}`));
    execFileSync(program, args, { stdio: ['ignore', 'ignore', 'inherit'] });
    const shots = MOMENTS.map((s, i) => png.readIndexedAsRgba(fs.readFileSync(path.join(workDir, `moment${i}.png`))).rgba);
    assert.equal(new Set(shots.map((rgba) => rgba.toString('base64'))).size, MOMENTS.length,
                 'the native screenshots are all different');
    const sound = wav.read(fs.readFileSync(path.join(workDir, 'run.wav')));

    const browser = Browser.launch(chromium);
    t.after(() => browser.close());
    const tab = await openPage(browser, `file://${path.resolve(page)}?lead=${LEAD_SECONDS}`);
    await tab.click('#start');
    await tab.waitFor(`probe.facts().played > ${sound.rate}`, LIVE_TIMEOUT_SECONDS);
    await checkAgainstNative(t, tab, sound, MOMENTS, shots);
    assert.deepEqual(tab.errors, []);
});
