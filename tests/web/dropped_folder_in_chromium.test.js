// An asset folder of one's own given to the page in headless Chromium
// through its folder picker and dragged onto it from outside, as a visitor
// gives one: a broken folder's faults, and what the demo does not read of
// it, listed on the page, each line as the native --check-assets tells it,
// with the run playing on; then a fit folder, chosen through the controls'
// Folder button during the run, played at once from its start, its sound
// the beginning of that folder's native WAV and its pictures after seeks
// while paused the native screenshots.
//
//   node dropped_folder_in_chromium.test.js ZANTOFLUXER CHROMIUM WEB_DIR ASSET_DIR WORK_DIR
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { Browser } = require('./devtools.js');
const { serve, checkAgainstNative, openPage, text } = require('./page_harness.js');
const { nativeCheck, listedFaults, listedWarnings, drop, choose } = require('./folder_harness.js');
const png = require('../../web/node/png.js');
const wav = require('./wav.js');

const [program, chromium, webDir, assets, workDir] = process.argv.slice(2);

// Moments of the folder's run: its start, the first texture, the first
// page of text.
const MOMENTS = [0.5, 1.5, 4.5];
const LIVE_TIMEOUT_SECONDS = 90;

// Faults made in a copy of the fit folder, of every kind the reader meets:
// a file missing (its name in another case), one cut short, one that is no
// PNG at all; and beside them what the demo does not read: a stray file, a
// stray folder with more inside, a folder inside one the demo reads.
function breakFolder(dir) {
    fs.renameSync(path.join(dir, 'music/song.s3m'), path.join(dir, 'music/Song.s3m'));
    const flash = path.join(dir, 'palettes/flash.pal');
    fs.writeFileSync(flash, fs.readFileSync(flash).subarray(0, 100));
    fs.writeFileSync(path.join(dir, 'textures/overlay1.png'), 'not a picture');
    addStrays(dir);
}

function addStrays(dir) {
    fs.writeFileSync(path.join(dir, 'notes.txt'), 'to do');
    fs.mkdirSync(path.join(dir, 'old/deep'), { recursive: true });
    fs.writeFileSync(path.join(dir, 'old/deep/a.png'), 'x');
    fs.mkdirSync(path.join(dir, 'text/drafts'));
    fs.writeFileSync(path.join(dir, 'text/drafts/one.txt'), 'x');
}

test('a folder of one\'s own: faults listed as the native checks tell them, a fit one played', async (t) => {
    fs.rmSync(workDir, { recursive: true, force: true });
    fs.mkdirSync(workDir, { recursive: true });
    const fit = path.join(workDir, 'mine');
    const broken = path.join(workDir, 'broken');
    fs.cpSync(assets, fit, { recursive: true });
    fs.cpSync(assets, broken, { recursive: true });
    breakFolder(broken);

    const check = nativeCheck(program, workDir, 'broken');
    assert.notEqual(check.status, 0, 'the native checks refuse the broken folder');
    const nativeFaults = check.faults;
    assert.ok(nativeFaults.length >= 3, `one line per fault: ${nativeFaults}`);
    assert.ok(nativeFaults.some((line) => line.includes('there is Song.s3m, which differs in case')),
              `the name in another case: ${nativeFaults}`);
    assert.equal(check.warnings.length, 4, `what the demo does not read: ${check.warnings}`);

    const args = ['--assets', fit, '--headless', '--wav', path.join(workDir, 'run.wav'), '--stop-at', '6'];
    MOMENTS.forEach((s, i) => args.push('--screenshot', `${s}:${path.join(workDir, `moment${i}.png`)}`));
    execFileSync(program, args, { stdio: ['ignore', 'ignore', 'inherit'] });
    const shots = MOMENTS.map((s, i) => png.readIndexedAsRgba(fs.readFileSync(path.join(workDir, `moment${i}.png`))).rgba);
    const sound = wav.read(fs.readFileSync(path.join(workDir, 'run.wav')));

    const server = await serve(path.resolve(webDir));
    t.after(() => server.close());
    const browser = Browser.launch(chromium);
    t.after(() => browser.close());
    const tab = await openPage(browser, `http://127.0.0.1:${server.address().port}/`);
    await tab.send('DOM.enable');
    await tab.click('#start');
    await tab.waitFor('probe.facts().played > 0', LIVE_TIMEOUT_SECONDS);

    await t.test('a broken folder: every fault listed, the run plays on', async () => {
        const runs = await tab.evaluate('probe.runs.length');
        await choose(tab, broken);
        await tab.waitFor('!document.getElementById("faults").hidden', 30);
        assert.deepEqual(await tab.evaluate(listedFaults), nativeFaults);
        assert.deepEqual(await tab.evaluate(listedWarnings), check.warnings);
        assert.match(await tab.evaluate(text('faults-title')), /^"broken" cannot be played: \d+ faults/);
        assert.equal(await tab.evaluate('probe.runs.length'), runs, 'the run in play goes on');
        await tab.press('Escape');
        assert.equal(await tab.evaluate('document.getElementById("faults").hidden'), true);
    });

    await t.test('a broken folder dropped on the picture: the same faults', async () => {
        await drop(tab, broken);
        await tab.waitFor('!document.getElementById("faults").hidden', 30);
        assert.deepEqual(await tab.evaluate(listedFaults), nativeFaults);
        assert.deepEqual(await tab.evaluate(listedWarnings), check.warnings);
        await tab.click('#faults-close');
        assert.equal(await tab.evaluate('document.getElementById("faults").hidden'), true);
    });

    await t.test('a fit folder chosen during the run plays at once from its start, as its native run', async () => {
        // What the demo does not read is told, and the folder plays.
        addStrays(fit);
        const fitCheck = nativeCheck(program, workDir, 'mine');
        assert.equal(fitCheck.status, 0);
        const runs = await tab.evaluate('probe.runs.length');
        await tab.send('Page.setInterceptFileChooserDialog', { enabled: true });
        const opened = new Promise((resolve) => tab.browser.listeners.push((message) => {
            if (message.sessionId === tab.sessionId && message.method === 'Page.fileChooserOpened') {
                resolve(message.params);
            }
        }));
        await tab.click('#open-folder');
        const { root } = await tab.send('DOM.getDocument');
        const { nodeId } = await tab.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#folder' });
        const { node } = await tab.send('DOM.describeNode', { nodeId });
        assert.equal((await opened).backendNodeId, node.backendNodeId, 'the Folder button opens the folder picker');
        await choose(tab, fit);
        await tab.waitFor(`probe.runs.length > ${runs} && probe.facts().played > ${sound.rate}`, LIVE_TIMEOUT_SECONDS);
        assert.equal(await tab.evaluate(text('faults-title')), '"mine" is fit and plays');
        assert.deepEqual(await tab.evaluate(listedFaults), []);
        assert.deepEqual(await tab.evaluate(listedWarnings), fitCheck.warnings);
        await tab.press('Escape');
        assert.equal(await tab.evaluate('document.getElementById("faults").hidden'), true);
        await checkAgainstNative(t, tab, sound, MOMENTS, shots);
    });
    assert.deepEqual(tab.errors, []);
});
