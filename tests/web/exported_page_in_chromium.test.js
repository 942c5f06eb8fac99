// A page exported from the export tests' own asset folder, opened from disk
// in headless Chromium: a live run started by a click plays the beginning of
// that folder's native WAV, the bar takes the length of that folder's run
// (learnt in the background on the page's own image, not the built-in one),
// and a seek while paused shows the native screenshot of each moment exactly.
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

    const report = path.join(workDir, 'run.json');
    const args = ['--assets', assets, '--headless', '--wav', path.join(workDir, 'run.wav'), '--report', report];
    MOMENTS.forEach((s, i) => args.push('--screenshot', `${s}:${path.join(workDir, `moment${i}.png`)}`));
    execFileSync(program, args, { stdio: ['ignore', 'ignore', 'inherit'] });
    const shots = MOMENTS.map((s, i) => png.readIndexedAsRgba(fs.readFileSync(path.join(workDir, `moment${i}.png`))).rgba);
    assert.equal(new Set(shots.map((rgba) => rgba.toString('base64'))).size, MOMENTS.length,
                 'the native screenshots are all different');
    const sound = wav.read(fs.readFileSync(path.join(workDir, 'run.wav')));
    const runSeconds = JSON.parse(fs.readFileSync(report, 'utf8')).run_seconds;

    const browser = Browser.launch(chromium);
    t.after(() => browser.close());
    const tab = await openPage(browser, `file://${path.resolve(page)}?lead=${LEAD_SECONDS}`);
    await tab.click('#start');
    await tab.waitFor(`probe.facts().played > ${sound.rate}`, LIVE_TIMEOUT_SECONDS);
    const bar = 'Number(document.getElementById("progress").max)';
    await tab.waitFor(`${bar} > 1`, 30);
    const length = await tab.evaluate(bar);
    assert.ok(Math.abs(length - runSeconds) < 1e-5, `the bar's length ${length} s, the run's ${runSeconds} s`);
    await checkAgainstNative(t, tab, sound, MOMENTS, shots);
    assert.deepEqual(tab.errors, []);
});

// An exported page whose image is damaged says so in one sentence and
// plays nothing: one bit of the image flipped, and holders far larger than
// any image, which are refused by their size before their text is read.
test('a damaged exported page says so in one sentence', async (t) => {
    const dir = path.join(workDir, 'damaged');
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir, { recursive: true });
    const good = path.join(dir, 'good.html');
    execFileSync(program, ['--assets', assets, '--export-page', good], { stdio: ['ignore', 'ignore', 'inherit'] });
    const page = fs.readFileSync(good, 'latin1');
    const holder = /(<script id="zanto-data-image" type="application\/octet-stream">)([^<]*)(<\/script>)/;
    const [, open, text, close] = page.match(holder);
    const image = Buffer.from(text, 'base64');
    const flipped = Buffer.from(image);
    flipped[Math.floor(flipped.length / 3)] ^= 0x10;
    const cases = [
        { what: 'one bit of the image flipped', holder: flipped.toString('base64'), says: /data image is damaged/ },
        { what: 'a holder of 64 MB', holder: 'A'.repeat(64 << 20), says: /larger than any data image/ },
        { what: 'a holder that is no base64', holder: '!'.repeat(1000), says: /damaged \(not base64 text\)/ },
    ];
    const browser = Browser.launch(chromium);
    t.after(() => browser.close());
    for (const [i, c] of cases.entries()) {
        await t.test(c.what, async () => {
            const file = path.join(dir, `damaged${i}.html`);
            fs.writeFileSync(file, page.replace(holder, () => open + c.holder + close), 'latin1');
            const tab = await openPage(browser, `file://${path.resolve(file)}`, { ready: false });
            await tab.waitFor('document.getElementById("message") && document.getElementById("message").textContent !== ""', 90);
            const said = await tab.evaluate('document.getElementById("message").textContent');
            assert.match(said, c.says);
            assert.match(said, /^The demo could not be loaded: [^.]*\.?$/, 'one sentence');
            assert.equal(await tab.evaluate('document.getElementById("start").textContent'), 'Cannot start');
            assert.deepEqual(tab.errors, []);
        });
    }
});
