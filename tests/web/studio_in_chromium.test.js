// The page's studio in headless Chromium, as a maker uses it: a folder
// dropped on the page, edited on disk and reloaded at the same moment (its
// faults listed as they come, the run going on), then chosen with the
// picker and reloaded with Reload; each file saved from the page against
// the native program's own of the same folder (the page, the DOS program,
// the WAV, the picture shown and the timeline byte for byte; the video as
// a WebM of the run's length whose picture is the native one's, within the
// encoder's loss).
//
//   node studio_in_chromium.test.js ZANTOFLUXER CHROMIUM WEB_DIR ASSET_DIR WORK_DIR
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { Browser } = require('./devtools.js');
const { serve, openPage, text, seekBar, firstDifference } = require('./page_harness.js');
const { nativePicture: pictureOf, invertPalette, canvasPixels, listedFaults, drop, choose } = require('./folder_harness.js');

const [program, chromium, webDir, assets, workDir] = process.argv.slice(2);
const LIVE_TIMEOUT_SECONDS = 90;
const MOMENT = 3.5;
const FACTS = 'title: Made in the page\nauthor: A maker\npreview: 2.5\n';

function native(args) {
    execFileSync(program, args, { stdio: ['ignore', 'ignore', 'inherit'] });
}

const nativePicture = (...args) => pictureOf(program, ...args);

// Waits for the save under way, then for the file the browser writes of it
// in `dir`: named `name`, or the first whose name `name` accepts.
async function downloaded(tab, dir, name) {
    await tab.waitFor(`(() => { const s = document.getElementById('studio-status').textContent;
        return s === 'Saved.' || s.startsWith('Not saved'); })()`, 120);
    assert.equal(await tab.evaluate(text('studio-status')), 'Saved.', String(name));
    const accepts = typeof name === 'function' ? name : (file) => file === name;
    for (let i = 0; i < 200; i++) {
        const found = fs.readdirSync(dir).find((file) => accepts(file) && !file.endsWith('.crdownload'));
        if (found) {
            return fs.readFileSync(path.join(dir, found));
        }
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
    throw new Error(`${name} was not saved: ${fs.readdirSync(dir)}`);
}

test('the studio: a folder reloaded at the same moment, and every file saved as the native program writes it', async (t) => {
    fs.rmSync(workDir, { recursive: true, force: true });
    const folder = path.join(workDir, 'mine');
    const downloads = path.join(workDir, 'downloads');
    const nativeDir = path.join(workDir, 'native');
    fs.mkdirSync(downloads, { recursive: true });
    fs.mkdirSync(nativeDir, { recursive: true });
    fs.cpSync(assets, folder, { recursive: true });
    fs.writeFileSync(path.join(folder, 'demo.txt'), FACTS);

    // What the page saves is served beside it, for the video to be played there.
    const server = await serve(path.resolve(webDir), { '/saved/': path.resolve(downloads) });
    t.after(() => server.close());
    const browser = Browser.launch(chromium);
    t.after(() => browser.close());
    await browser.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    const tab = await openPage(browser, `http://127.0.0.1:${server.address().port}/`);
    await tab.send('DOM.enable');
    assert.equal(await tab.evaluate('document.getElementById("watch-folder").hidden'), false,
                 'this browser opens folders to watch (File System Access)');
    const studioRequests = () => server.requests.filter((r) => r.path === '/studio.js').length;
    await tab.click('#start');
    await tab.waitFor('probe.facts().played > 0', LIVE_TIMEOUT_SECONDS);

    await t.test('a dropped folder plays, and reloads at the same moment when a file changes', async () => {
        // The studio loads only when used: not for the built-in demo; for a
        // folder, to check its demo.txt.
        assert.equal(studioRequests(), 0);
        let runs = await tab.evaluate('probe.runs.length');
        await drop(tab, folder);
        await tab.waitFor(`probe.runs.length > ${runs}`, LIVE_TIMEOUT_SECONDS);
        await tab.waitFor('probe.facts().played > 0', LIVE_TIMEOUT_SECONDS);
        await tab.press(' ', 'Space');
        await tab.waitFor('probe.facts().contextState === "suspended"', 30);
        await seekBar(tab, MOMENT);
        const before = nativePicture(folder, MOMENT, path.join(nativeDir, 'before.png'));
        assert.equal(firstDifference(await canvasPixels(tab), before), -1, 'the picture before the edit');

        invertPalette(folder);
        const after = nativePicture(folder, MOMENT, path.join(nativeDir, 'after.png'));
        assert.notEqual(firstDifference(after, before), -1, 'the edit changes the picture');
        runs = await tab.evaluate('probe.runs.length');
        await tab.waitFor(`probe.runs.length > ${runs}`, 30);
        assert.equal(firstDifference(await canvasPixels(tab), after), -1, 'the picture after the reload');
        assert.equal(Number(await tab.evaluate('document.getElementById("progress").value')), MOMENT);
        assert.equal(await tab.evaluate(text('play')), 'Play', 'still paused');

        // A fault is told as --check-assets tells it, and the run goes on.
        runs = await tab.evaluate('probe.runs.length');
        fs.appendFileSync(path.join(folder, 'demo.txt'), 'colour: red\n');
        await tab.waitFor('!document.getElementById("faults").hidden', 30);
        const check = spawnSync(program, ['--check-assets', 'mine'], { cwd: workDir, encoding: 'utf8' });
        assert.equal(check.status, 2);
        assert.deepEqual(await tab.evaluate(listedFaults), check.stdout.trim().split('\n'));
        assert.equal(await tab.evaluate('probe.runs.length'), runs, 'the run in play goes on');
        fs.writeFileSync(path.join(folder, 'demo.txt'), FACTS);
        await tab.waitFor(`probe.runs.length > ${runs}`, 30);
        assert.equal(firstDifference(await canvasPixels(tab), after), -1, 'fit again, at the same moment');
    });

    await t.test('each file saved is the native program\'s own of the same folder', async () => {
        await tab.click('#open-studio');
        const SAVES = [
            { button: 'save-page', file: 'mine.html', args: ['--export-page', 'native.html'] },
            { button: 'save-dos', file: 'MINE.EXE', args: ['--export-dos', 'NATIVE.EXE'] },
            { button: 'save-wav', file: 'mine.wav', args: ['--headless', '--wav', 'native.wav'] },
            { button: 'save-png', file: null, args: ['--headless', '--screenshot', `${MOMENT}:native.png`] },
            { button: 'save-csv', file: 'mine.csv', args: ['--headless', '--timeline', 'native.csv'] },
        ];
        for (const save of SAVES) {
            const output = save.args[save.args.length - 1].split(':').pop();
            native(['--assets', folder, ...save.args.slice(0, -1),
                    save.args[save.args.length - 1].replace(output, path.join(nativeDir, output))]);
            await tab.evaluate(`document.getElementById('studio-status').textContent = ''`);
            await tab.click('#' + save.button);
            // The picture shown is named by its moment.
            const made = await downloaded(tab, downloads, save.file ?? ((file) => /^mine-3\.\d{3}\.png$/.test(file)));
            const expected = fs.readFileSync(path.join(nativeDir, output));
            const at = firstDifference(made, expected);
            assert.equal(at, -1, `${save.button}: ${made.length} bytes against ${expected.length}, first difference at ${at}`);
        }
        assert.equal(studioRequests(), 1, 'the studio loaded once, for the folder\'s demo.txt and the saves');
    });

    await t.test('the video: the run as WebM, its picture the native one\'s within the encoder\'s loss', async () => {
        await tab.evaluate(`document.getElementById('studio-status').textContent = ''`);
        await tab.click('#save-video');
        const video = await downloaded(tab, downloads, 'mine.webm');
        assert.equal(video.readUInt32BE(0), 0x1A45DFA3, 'a Matroska (WebM) file');
        const facts = JSON.parse(await tab.evaluate(`(async () => {
            const v = document.createElement('video');
            v.muted = true;
            // From memory: the test's server serves no byte ranges, which seeking wants.
            v.src = URL.createObjectURL(await (await fetch('saved/mine.webm')).blob());
            await new Promise((resolve, reject) => { v.onloadedmetadata = resolve; v.onerror = () => reject(new Error('cannot play')); });
            // The picture at the moment, once the player has it on show.
            const presented = new Promise((resolve) => v.requestVideoFrameCallback(resolve));
            v.currentTime = ${MOMENT};
            await new Promise((resolve) => { v.onseeked = resolve; });
            await presented;
            const c = document.createElement('canvas');
            c.width = 640; c.height = 480;
            const g = c.getContext('2d');
            g.drawImage(v, 0, 0);
            return JSON.stringify({ duration: v.duration, width: v.videoWidth, height: v.videoHeight,
                                    pixels: probe.base64(g.getImageData(0, 0, 640, 480).data) });
        })()`));
        const report = JSON.parse(execFileSync(program, ['--assets', folder, '--headless', '--report', '-']));
        assert.ok(Math.abs(facts.duration - report.run_seconds) < 0.1, `${facts.duration} s against ${report.run_seconds} s`);
        assert.deepEqual([facts.width, facts.height], [640, 480]);
        const shown = Buffer.from(facts.pixels, 'base64');
        // The native picture at that moment scaled as the video scales it:
        // compared by the means of 8 x 8 blocks, in which the encoder's loss
        // of fine detail (and of colour, kept at half resolution) averages
        // out, far below the difference of a frame 0.2 s on.
        const expected = nativePicture(folder, MOMENT, path.join(nativeDir, 'video.png'), '640x480');
        const neighbour = nativePicture(folder, MOMENT + 0.2, path.join(nativeDir, 'neighbour.png'), '640x480');
        const BLOCK = 8;
        const mean = (a, b) => {
            let sum = 0;
            for (let y = 0; y < 480; y += BLOCK) {
                for (let x = 0; x < 640; x += BLOCK) {
                    for (let c = 0; c < 3; c++) {
                        let difference = 0;
                        for (let v = y; v < y + BLOCK; v++) {
                            for (let u = x; u < x + BLOCK; u++) {
                                difference += a[(v * 640 + u) * 4 + c] - b[(v * 640 + u) * 4 + c];
                            }
                        }
                        sum += Math.abs(difference) / (BLOCK * BLOCK);
                    }
                }
            }
            return sum / ((640 / BLOCK) * (480 / BLOCK) * 3);
        };
        const loss = mean(shown, expected);
        const apart = mean(neighbour, expected);
        t.diagnostic(`video: ${video.length} bytes; mean difference ${loss.toFixed(2)}, a frame 0.2 s on ${apart.toFixed(2)}`);
        assert.ok(loss < apart / 3, `the picture at ${MOMENT} s: ${loss} against ${apart} for another frame`);
    });

    await t.test('a folder from the picker: Reload asks for it again and plays it at the same moment', async () => {
        await tab.click('#studio-close');
        let runs = await tab.evaluate('probe.runs.length');
        await choose(tab, folder);
        await tab.waitFor(`probe.runs.length > ${runs}`, LIVE_TIMEOUT_SECONDS);
        await tab.waitFor('probe.facts().played > 0', LIVE_TIMEOUT_SECONDS);
        await tab.evaluate('document.activeElement.blur()');
        await tab.press(' ', 'Space');
        await tab.waitFor('probe.facts().contextState === "suspended"', 30);
        await seekBar(tab, MOMENT);
        invertPalette(folder);
        const edited = nativePicture(folder, MOMENT, path.join(nativeDir, 'picked.png'));
        await tab.send('Page.setInterceptFileChooserDialog', { enabled: true });
        const opened = new Promise((resolve) => tab.browser.listeners.push((message) => {
            if (message.sessionId === tab.sessionId && message.method === 'Page.fileChooserOpened') {
                resolve(message.params);
            }
        }));
        runs = await tab.evaluate('probe.runs.length');
        await tab.click('#reload');
        await opened;
        await choose(tab, folder);
        await tab.waitFor(`probe.runs.length > ${runs}`, 30);
        assert.equal(firstDifference(await canvasPixels(tab), edited), -1, 'the picture after the reload');
        assert.equal(Number(await tab.evaluate('document.getElementById("progress").value')), MOMENT);
    });
    assert.deepEqual(tab.errors, []);
});
