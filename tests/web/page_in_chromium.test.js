// The page in headless Chromium against the native program, served from a
// small server on 127.0.0.1. Through the page's test hook the machine runs
// to given virtual times, and the canvas must hold the native screenshots'
// pixels exactly; a live run started by a click must play the native WAV's
// first seconds with no underrun. The live part's timing bounds are loose.
//
//   node page_in_chromium.test.js WEB_DIR ZANTOFLUXER CHROMIUM WORK_DIR
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { Browser } = require('./devtools.js');
const png = require('../../web/node/png.js');
const wav = require('./wav.js');

const [webDir, program, chromium, workDir] = process.argv.slice(2);

// Moments of virtual time and what the display shows then.
const MOMENTS = [
    { name: 'black-start', seconds: 0, what: 'the black start' },
    { name: 'first-beats', seconds: 2, what: 'the rotozoomer on the first beats' },
    { name: 'page-1', seconds: 7.5, what: 'the first page of text' },
    { name: 'full-light', seconds: 20, what: 'the rotozoomer at full light' },
];
const LIVE_SECONDS = 3;        // of sound to hear in the live run
const LIVE_TIMEOUT_SECONDS = 90;
const LEAD_SECONDS = 0.5;      // computed ahead of what is heard: room for a busy host
const OTHER_CONTEXT_RATE = 48000;
const VGA_REFRESH_SECONDS = 1796 / 125875;

const CONTENT_TYPES = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.wasm': 'application/wasm',
};

function serve(dir) {
    const server = http.createServer((request, response) => {
        const name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
        const file = path.join(dir, name === '/' ? 'index.html' : path.normalize(name).replace(/^[/\\]+/, ''));
        if (!file.startsWith(dir) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, { 'Content-Type': CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream' });
        fs.createReadStream(file).pipe(response);
    });
    return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The native run: a screenshot at each moment and the WAV of the first seconds.
function nativeRun() {
    const dir = path.join(workDir, 'native');
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir, { recursive: true });
    const args = ['--headless', '--wav', path.join(dir, 'run.wav'), '--stop-at', '30'];
    for (const m of MOMENTS) {
        args.push('--screenshot', `${m.seconds}:${path.join(dir, m.name + '.png')}`);
    }
    execFileSync(program, args, { stdio: ['ignore', 'ignore', 'inherit'] });
    const shots = {};
    for (const m of MOMENTS) {
        shots[m.name] = png.readIndexedAsRgba(fs.readFileSync(path.join(dir, m.name + '.png')));
    }
    return { shots, sound: wav.read(fs.readFileSync(path.join(dir, 'run.wav'))) };
}

// The hash the audio thread keeps of what it played (FNV-1a, 32 bits, over
// the 16-bit values in order).
function playedHash(data, frames) {
    let hash = 0x811c9dc5;
    for (let i = 0; i < frames * 2; i++) {
        hash = Math.imul(hash ^ data.readUInt16LE(i * 2), 16777619);
    }
    return hash >>> 0;
}

function firstDifference(a, b) {
    const length = Math.min(a.length, b.length);
    for (let i = 0; i < length; i++) {
        if (a[i] !== b[i]) {
            return i;
        }
    }
    return a.length === b.length ? -1 : length;
}

async function openReady(browser, url) {
    const page = await browser.newPage();
    await page.open(url);
    await page.waitFor('window.zantoTest && window.zantoTest.readyMs !== null', 60);
    return page;
}

async function checkMoments(page, native, label) {
    for (const m of MOMENTS) {
        const pixels = Buffer.from(await page.evaluate(`zantoTest.showAt(${m.seconds})`), 'base64');
        const expected = native.shots[m.name].rgba;
        const at = firstDifference(pixels, expected);
        assert.equal(at, -1, `${label}, ${m.what} (${m.seconds} s): first difference at byte ${at} ` +
                             `(pixel ${at >> 2}: page ${pixels[at]}, native ${expected[at]})`);
    }
}

test('the page in headless Chromium', async (t) => {
    const native = nativeRun();
    // The moments differ from one another, so that equal pictures mean something.
    const distinct = new Set(MOMENTS.map((m) => native.shots[m.name].rgba.toString('base64')));
    assert.equal(distinct.size, MOMENTS.length, 'the native screenshots are all different');

    const server = await serve(path.resolve(webDir));
    const origin = `http://127.0.0.1:${server.address().port}`;
    const browser = Browser.launch(chromium);
    t.after(async () => {
        await browser.close();
        server.close();
    });

    await t.test('the served page shows the native pictures at given virtual times', async () => {
        const page = await openReady(browser, `${origin}/index.html`);
        t.diagnostic(`served page ready after ${Math.round(await page.evaluate('zantoTest.readyMs'))} ms`);
        assert.equal(await page.evaluate('document.getElementById("start").textContent'),
                     'Click to start, with sound');
        await checkMoments(page, native, 'served page');
        assert.deepEqual(page.errors, []);
    });

    await t.test('the single-file page opened from disk shows the same pictures and plays', async () => {
        const file = path.resolve(webDir, 'zantofluxer.html');
        const page = await openReady(browser, `file://${file}?lead=${LEAD_SECONDS}&context-rate=${OTHER_CONTEXT_RATE}`);
        t.diagnostic(`single-file page ready after ${Math.round(await page.evaluate('zantoTest.readyMs'))} ms`);
        await checkMoments(page, native, 'single-file page');
        // Its audio worklet comes from a data: URL, as a file's page allows;
        // here the audio context runs at another rate than the card's, and
        // the worklet resamples.
        await page.click('#start');
        const rate = native.sound.rate;
        await page.waitFor(`(zantoTest.live() || {}).played > ${rate}`, LIVE_TIMEOUT_SECONDS);
        const facts = await page.evaluate('zantoTest.live()');
        t.diagnostic(`single-file live run: ${JSON.stringify(facts)}`);
        assert.equal(facts.contextRate, OTHER_CONTEXT_RATE);
        assert.equal(facts.rate, rate);
        assert.equal(facts.underruns, 0);
        assert.equal(facts.hash, playedHash(native.sound.data, facts.played), 'the sound played from the file');
        await page.press('Escape');
        assert.deepEqual(page.errors, []);
    });

    await t.test('a live run started by a click plays the native sound with no underrun', async () => {
        const page = await openReady(browser, `${origin}/index.html?record&lead=${LEAD_SECONDS}`);
        await page.click('#start');
        const rate = native.sound.rate;
        await page.waitFor(`(zantoTest.live() || {}).played >= ${LIVE_SECONDS * rate}`, LIVE_TIMEOUT_SECONDS);
        const facts = await page.evaluate('zantoTest.live()');
        t.diagnostic(`live run: ${JSON.stringify(facts)}`);
        assert.equal(facts.state, 'playing');
        assert.equal(facts.rate, rate, 'the stream runs at the card\'s rate');
        assert.equal(facts.underruns, 0, 'render quanta that found no sound waiting');
        assert.equal(facts.overflows, 0, 'sound refused for want of room');
        // Paced by the audio clock: what was heard cannot have taken less
        // wall time than it lasts (less a little for the clocks' start).
        assert.ok(facts.seconds >= facts.played / rate - 0.25,
                  `${facts.played / rate} s heard after ${facts.seconds} s`);
        // The picture follows what is heard (a retrace every 1796/125875 s).
        const shownSeconds = facts.shownFrame * VGA_REFRESH_SECONDS;
        assert.ok(Math.abs(shownSeconds - facts.played / rate) < 0.5,
                  `frame ${facts.shownFrame} (${shownSeconds} s) shown while ${facts.played / rate} s were heard`);
        // What the audio thread played is the native stream's beginning.
        assert.equal(facts.hash, playedHash(native.sound.data, facts.played), 'the hash of the frames played');
        const handed = Buffer.from(await page.evaluate(`zantoTest.recorded(${facts.posted})`), 'base64');
        assert.equal(handed.length, facts.posted * 4);
        const at = firstDifference(handed, native.sound.data.subarray(0, handed.length));
        assert.equal(at, -1, `the sound handed to the worklet differs from the native WAV at byte ${at}`);

        // Muted, the run goes on at the same pace.
        await page.press('m', 'KeyM');
        await page.waitFor(`zantoTest.live().muted && zantoTest.live().played > ${facts.played + rate / 2}`,
                           LIVE_TIMEOUT_SECONDS);
        assert.equal(await page.evaluate('document.getElementById("mute").textContent'), 'Unmute');
        assert.equal((await page.evaluate('zantoTest.live()')).underruns, 0);

        // Hidden behind another tab, the run pauses: nothing more is played
        // (but what the audio thread had reported on its way out); back in
        // front, it goes on where it stood.
        const other = await browser.newPage();
        await other.activate();
        await page.waitFor('document.visibilityState === "hidden"', 10);
        const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
        let hidden = await page.evaluate('zantoTest.live()');
        for (const giveUp = Date.now() + 20000; ;) {
            await sleep(500);
            const next = await page.evaluate('zantoTest.live()');
            if (next.played === hidden.played) {
                break;
            }
            assert.ok(Date.now() < giveUp, 'the run went on playing while hidden');
            hidden = next;
        }
        await sleep(1500);
        const stillHidden = await page.evaluate('zantoTest.live()');
        assert.equal(stillHidden.played, hidden.played, 'frames played while hidden');
        await page.activate();
        await page.waitFor(`zantoTest.live().played > ${hidden.played + rate / 2}`, LIVE_TIMEOUT_SECONDS);
        const resumed = await page.evaluate('zantoTest.live()');
        assert.equal(resumed.underruns, 0);
        assert.equal(resumed.hash, playedHash(native.sound.data, resumed.played), 'the sound after the pause');

        // F enters full screen; the first Escape leaves it, the second
        // switches the machine off; "Play again" starts a fresh run.
        await page.press('f', 'KeyF');
        await page.waitFor('zantoTest.live().fullscreen', 10);
        await page.press('Escape');
        await page.waitFor('!zantoTest.live().fullscreen', 10);
        assert.equal((await page.evaluate('zantoTest.live()')).state, 'playing');
        await page.press('Escape');
        await page.waitFor('zantoTest.live().state === "ended"', 10);
        assert.equal(await page.evaluate('document.getElementById("start").textContent'), 'Play again');
        await page.click('#start');
        await page.waitFor(`zantoTest.live().state === "playing" && zantoTest.live().played > ${rate / 2}`,
                           LIVE_TIMEOUT_SECONDS);
        const again = await page.evaluate('zantoTest.live()');
        assert.equal(again.hash, playedHash(native.sound.data, again.played), 'the fresh run plays from the start');
        assert.deepEqual(page.errors, []);
    });
});
