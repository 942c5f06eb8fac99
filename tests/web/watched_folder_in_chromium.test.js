// A folder opened to watch in headless Chromium, through the File System
// Access API's directory handle, as a maker edits their demo: the browser's
// folder picker (which a headless browser cannot show) is the test's, put
// in before the page's scripts, and hands the page a real directory handle
// of the origin's private file system, which the test fills with a copy of
// the export tests' folder and then saves files into as a paint program or
// a tracker does, each save made on disk too for the native program. The
// page reads the folder again by itself and plays it at the same moment of
// the run (paused if it was, its picture the native screenshot of the
// edited folder); a fault saved into it, and a file removed, are listed as
// the native --check-assets lists them with the run playing on, and the
// folder mended plays again at the same moment. The folder is asked for once.
//
//   node watched_folder_in_chromium.test.js ZANTOFLUXER CHROMIUM WEB_DIR ASSET_DIR WORK_DIR
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Browser } = require('./devtools.js');
const { serve, openPage, text, seekBar, firstDifference } = require('./page_harness.js');
const { nativeCheck, nativePicture, invertPalette, canvasPixels, listedFaults } = require('./folder_harness.js');

const [program, chromium, webDir, assets, workDir] = process.argv.slice(2);
const LIVE_TIMEOUT_SECONDS = 90;
// The page looks at a watched folder every second; a reload waits for the
// folder's check and a fresh run, slow on a busy machine.
const RELOAD_TIMEOUT_SECONDS = 45;
const MOMENT = 3.5;
const NAME = 'mine';

// Before the page's scripts: the folder picker hands over the folder NAME
// of the origin's private file system (and keeps what it was asked), and
// for each run the page asks its engine's worker to begin, the moment
// asked for and how far the run before it had been heard (the audio
// thread's latest count of the frames it played, and its rate).
const BEFORE = `
window.pickerCalls = [];
window.showDirectoryPicker = async (options) => {
    window.pickerCalls.push(options || null);
    return (await navigator.storage.getDirectory()).getDirectoryHandle(${JSON.stringify(NAME)});
};
window.begunAt = [];
if (window.Worker) {
    const post = window.Worker.prototype.postMessage;
    window.Worker.prototype.postMessage = function (message, ...rest) {
        if (message && message.type === 'begin') {
            const before = probe.facts(1);
            window.begunAt.push({ at: message.at, played: before.played, rate: before.contextRate });
        }
        return post.call(this, message, ...rest);
    };
}
`;

// Saves the files `names` of the folder on disk into the page's private
// folder as they are on disk now, one at a time as a program saves them
// (written whole, then closed); a file gone from the disk is removed.
async function save(tab, folder, names) {
    for (const name of names) {
        const file = path.join(folder, name);
        const bytes = fs.existsSync(file) ? fs.readFileSync(file).toString('base64') : null;
        await tab.evaluate(`(async () => {
            let dir = await (await navigator.storage.getDirectory())
                .getDirectoryHandle(${JSON.stringify(NAME)}, { create: true });
            const parts = ${JSON.stringify(name)}.split('/');
            for (const part of parts.slice(0, -1)) {
                dir = await dir.getDirectoryHandle(part, { create: true });
            }
            const base = parts[parts.length - 1];
            const text = ${JSON.stringify(bytes)};
            if (text === null) {
                await dir.removeEntry(base);
                return;
            }
            const writable = await (await dir.getFileHandle(base, { create: true })).createWritable();
            await writable.write(Uint8Array.from(atob(text), (c) => c.charCodeAt(0)));
            await writable.close();
        })()`);
    }
}

// Every file under `folder`, by its path from there.
function allFiles(folder) {
    return fs.readdirSync(folder, { recursive: true })
        .filter((name) => fs.statSync(path.join(folder, name)).isFile())
        .map((name) => name.split(path.sep).join('/'));
}

test('a folder opened to watch: saved files reloaded at the same moment, faults told as the native checks tell them', async (t) => {
    fs.rmSync(workDir, { recursive: true, force: true });
    const folder = path.join(workDir, NAME);
    const shots = path.join(workDir, 'native');
    fs.mkdirSync(shots, { recursive: true });
    fs.cpSync(assets, folder, { recursive: true });
    const picture = (label) => nativePicture(program, folder, MOMENT, path.join(shots, `${label}.png`));
    const original = picture('original');

    const server = await serve(path.resolve(webDir));
    t.after(() => server.close());
    const browser = Browser.launch(chromium);
    t.after(() => browser.close());
    const tab = await openPage(browser, `http://127.0.0.1:${server.address().port}/`, { before: BEFORE });
    await save(tab, folder, allFiles(folder));
    assert.equal(await tab.evaluate('document.getElementById("watch-folder").hidden'), false,
                 'the page offers to watch a folder where the browser has directory handles');

    // The runs so far: those on the audio graph, and those the engine was asked to begin.
    const runs = () => tab.evaluate('({ made: probe.runs.length, begun: window.begunAt.length })');
    const shown = () => tab.evaluate('Number(document.getElementById("progress").value)');
    // Waits for the page to begin a run after `before`, and returns the
    // moment it was begun at (seconds).
    const reloaded = async (before) => {
        await tab.waitFor(`probe.runs.length > ${before.made} && window.begunAt.length > ${before.begun}`,
                          RELOAD_TIMEOUT_SECONDS);
        return tab.evaluate('window.begunAt[window.begunAt.length - 1].at');
    };
    const samePicture = async (expected, what) => {
        const at = firstDifference(await canvasPixels(tab), expected);
        assert.equal(at, -1, `${what}: first difference at byte ${at}`);
    };

    await t.test('the folder opened with the page\'s button plays from its start', async () => {
        const before = await runs();
        await tab.click('#watch-folder');
        assert.equal(await reloaded(before), 0);
        await tab.waitFor('probe.facts().played > 0', LIVE_TIMEOUT_SECONDS);
        assert.deepEqual(await tab.evaluate('window.pickerCalls'), [{ mode: 'read' }]);
    });

    let inverted = null;  // the picture at MOMENT once the palette is inverted
    await t.test('a file saved during play: the run goes on from the moment in play', async () => {
        await tab.waitFor('Number(document.getElementById("progress").value) >= 1.5', LIVE_TIMEOUT_SECONDS);
        const before = await runs();
        invertPalette(folder);
        await save(tab, folder, ['palettes/source.pal']);
        const at = await reloaded(before);
        // The run before began at the start: it had been heard to its
        // frames played (told every few milliseconds by the audio thread).
        const { played, rate } = await tab.evaluate('window.begunAt[window.begunAt.length - 1]');
        const heard = played / rate;
        t.diagnostic(`begun at ${at} s, the run before heard to ${heard.toFixed(3)} s`);
        assert.ok(heard > 1.5 && Math.abs(at - heard) < 0.1, `begun at ${at} s, the run before heard to ${heard} s`);
        assert.equal(await tab.evaluate(text('play')), 'Pause', 'still playing');
        await tab.waitFor(`probe.facts().played > 0`, LIVE_TIMEOUT_SECONDS);

        // Its pictures are the edited folder's.
        await tab.press(' ', 'Space');
        await tab.waitFor('probe.facts().contextState === "suspended"', 30);
        await seekBar(tab, MOMENT);
        inverted = picture('inverted');
        assert.notEqual(firstDifference(inverted, original), -1, 'the edit changes the picture');
        await samePicture(inverted, 'the edited folder after a seek');
    });

    await t.test('a file saved while paused: the same moment, paused, the edited folder\'s picture', async () => {
        const before = await runs();
        const palette = path.join(folder, 'palettes/source.pal');
        fs.writeFileSync(palette, Buffer.from(fs.readFileSync(palette).map((v) => v >> 1)));
        const darker = picture('darker');
        assert.notEqual(firstDifference(darker, inverted), -1, 'the edit changes the picture');
        await save(tab, folder, ['palettes/source.pal']);
        assert.equal(await reloaded(before), MOMENT);
        await samePicture(darker, 'the picture after the reload');
        assert.equal(await shown(), MOMENT);
        assert.equal(await tab.evaluate(text('play')), 'Play', 'still paused');
    });

    // Each break saved into the folder is listed as the native checks list
    // it, the last fit folder playing on (a seek goes on in it too); mended,
    // the folder plays again at the same moment, still paused. The demo.txt,
    // which only the exports read, is saved faulty beside an edit of the
    // palette that the run would show.
    const cut = (name) => fs.writeFileSync(path.join(folder, name), fs.readFileSync(path.join(folder, name)).subarray(0, 100));
    const BREAKS = [
        { what: 'a palette saved cut short', files: ['palettes/flash.pal'], make: () => cut('palettes/flash.pal') },
        { what: 'a texture removed', files: ['textures/overlay1.png'],
          make: () => fs.rmSync(path.join(folder, 'textures/overlay1.png')) },
        { what: 'the song saved as no module at all', files: ['music/song.s3m'],
          make: () => fs.writeFileSync(path.join(folder, 'music/song.s3m'), 'not a module') },
        { what: 'a demo.txt with a fault, saved with a palette', files: ['demo.txt', 'palettes/source.pal'],
          make: () => {
              fs.writeFileSync(path.join(folder, 'demo.txt'), 'title: Mine\ncolour: red\n');
              invertPalette(folder);
          } },
    ];
    const darker = picture('darker');
    const ELSEWHERE = MOMENT + 1;
    const darkerElsewhere = nativePicture(program, folder, ELSEWHERE, path.join(shots, 'elsewhere.png'));
    for (const broken of BREAKS) {
        await t.test(`${broken.what}: told as --check-assets tells it, then mended`, async () => {
            const kept = broken.files.map((name) => {
                const file = path.join(folder, name);
                return fs.existsSync(file) ? fs.readFileSync(file) : null;
            });
            broken.make();
            const check = nativeCheck(program, workDir, NAME);
            assert.notEqual(check.status, 0, 'the native checks refuse the folder');
            const before = await runs();
            await save(tab, folder, broken.files);
            await tab.waitFor('!document.getElementById("faults").hidden', RELOAD_TIMEOUT_SECONDS);
            assert.deepEqual(await tab.evaluate(listedFaults), check.faults);
            const count = check.faults.length;
            assert.equal(await tab.evaluate(text('faults-title')),
                         `"${NAME}" cannot be played: ${count} ${count === 1 ? 'fault' : 'faults'} (the demo plays on as it was)`);
            assert.deepEqual(await runs(), before, 'the run in play goes on');
            await samePicture(darker, 'the picture in play');
            await seekBar(tab, ELSEWHERE);
            await samePicture(darkerElsewhere, 'the last fit folder after a seek');
            await seekBar(tab, MOMENT);

            broken.files.forEach((name, i) => (kept[i] === null ? fs.rmSync(path.join(folder, name))
                                                                 : fs.writeFileSync(path.join(folder, name), kept[i])));
            assert.equal(nativeCheck(program, workDir, NAME).status, 0);
            const mended = await runs();
            // Saved in the other order, so that the folder is fit only once all are.
            await save(tab, folder, [...broken.files].reverse());
            assert.equal(await reloaded(mended), MOMENT);
            assert.equal(await tab.evaluate('document.getElementById("faults").hidden'), true, 'the faults are gone');
            await samePicture(darker, 'the mended folder');
            assert.equal(await tab.evaluate(text('play')), 'Play', 'still paused');
        });
    }
    assert.equal((await tab.evaluate('window.pickerCalls')).length, 1, 'the folder was asked for once');
    assert.deepEqual(tab.errors, []);
});
