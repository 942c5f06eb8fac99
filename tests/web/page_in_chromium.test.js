// The page in headless Chromium against the native program, served from a
// small server on 127.0.0.1 and opened from disk. A seek while paused must
// show the native screenshot of that moment exactly; a live run started by
// a click must play the native WAV with no underrun; a run at any rate of
// the audio context must play to its end. The live part's timing bounds are
// loose.
//
//   node page_in_chromium.test.js WEB_DIR ZANTOFLUXER CHROMIUM WORK_DIR
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { Browser } = require('./devtools.js');
const png = require('../../web/node/png.js');
const wav = require('./wav.js');
const { BLANK_PATH, serve, nativeRun, playedHash, firstDifference, openPage, text, seekBar,
        checkAgainstNative } = require('./page_harness.js');
const { nativePanels } = require('./native_run.js');

const [webDir, program, chromium, workDir] = process.argv.slice(2);

// Moments of virtual time and what the display shows then; the last ones
// are reached by keys from the one before (Right 5 s, Shift+Left 1 s, '.'
// a frame on, ',' twice two frames back; 24 s lies inside a frame).
const VGA_REFRESH_SECONDS = 1796 / 125875;
const MOMENTS = [
    { name: 'black-start', seconds: 0, what: 'the black start' },
    { name: 'first-beats', seconds: 2, what: 'the rotozoomer on the first beats' },
    { name: 'page-1', seconds: 7.5, what: 'the first page of text' },
    { name: 'full-light', seconds: 20, what: 'the rotozoomer at full light' },
    { name: 'right', seconds: 25, what: 'five seconds on, by Right', key: 'ArrowRight' },
    { name: 'shift-left', seconds: 24, what: 'one second back, by Shift+Left', key: 'ArrowLeft', shift: true },
    { name: 'frame-on', seconds: 24 + VGA_REFRESH_SECONDS, what: 'a frame on, by \'.\'', key: '.', code: 'Period' },
    { name: 'frame-back', seconds: 24 - VGA_REFRESH_SECONDS, what: 'two frames back, by \',\' twice', key: ',',
      code: 'Comma', times: 2 },
];
const LIVE_SECONDS = 3;        // of sound to hear in the live run
const LIVE_TIMEOUT_SECONDS = 90;
const LEAD_SECONDS = 1;        // computed ahead of what is heard: room for a busy host
// Rates of the audio context other than the card's, where the worklet resamples.
const OTHER_CONTEXT_RATES = [48000, 44100, 22050];
const END_SECONDS = 2;         // of the run heard before its end

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Once the audio clock is held, the frames played stop changing (but for
// what the audio thread had reported on its way out); then they stay put.
async function playedWhenHeld(page, what) {
    let held = await page.evaluate('probe.facts()');
    for (const giveUp = Date.now() + 20000; ;) {
        await sleep(500);
        const next = await page.evaluate('probe.facts()');
        if (next.played === held.played) {
            break;
        }
        assert.ok(Date.now() < giveUp, `the run went on playing ${what}`);
        held = next;
    }
    await sleep(1500);
    assert.equal((await page.evaluate('probe.facts()')).played, held.played, `frames played ${what}`);
    return held.played;
}

async function waitPaused(page) {
    await page.waitFor('probe.facts().contextState === "suspended"', 30);
    assert.equal(await page.evaluate(text('play')), 'Play');
}

test('the page in headless Chromium', async (t) => {
    const native = nativeRun(program, workDir, MOMENTS);
    // The moments differ from one another, so that equal pictures mean something.
    const distinct = new Set(MOMENTS.map((m) => native.shots[m.name].rgba.toString('base64')));
    assert.equal(distinct.size, MOMENTS.length, 'the native screenshots are all different');
    const rate = native.sound.rate;
    const nativeFrames = native.sound.data.length / 4;

    const server = await serve(path.resolve(webDir));
    const origin = `http://127.0.0.1:${server.address().port}`;
    const browser = Browser.launch(chromium);
    t.after(async () => {
        await browser.close();
        server.close();
    });

    await t.test('the served page says what it is, leaves no names behind, fetches nothing missing and names its controls', async () => {
        const blank = await browser.newPage();
        await blank.open(origin + BLANK_PATH);
        await blank.waitFor('document.readyState === "complete"', 30);
        const blankNames = new Set(await blank.evaluate('Object.getOwnPropertyNames(window)'));
        const page = await openPage(browser, `${origin}/index.html`);
        t.diagnostic(`served page ready after ${Math.round(await page.evaluate('probe.readyAt'))} ms`);
        assert.equal(await page.evaluate(text('start')), 'Click to start, with sound');
        const names = (await page.evaluate('Object.getOwnPropertyNames(window)'))
            .filter((name) => !blankNames.has(name) && name !== 'probe');
        assert.deepEqual(names, [], 'names the page left in the window');
        assert.match(await page.evaluate(text('caption')), /music demo.*Space pauses/s);
        const head = await page.evaluate(`[...document.querySelectorAll('meta[name=description], meta[property^="og:"]')]
            .map((m) => (m.name || m.getAttribute('property')) + '=' + m.content)`);
        for (const wanted of ['description', 'og:title', 'og:description', 'og:image=preview.png']) {
            assert.ok(head.some((entry) => entry.startsWith(wanted)), `${wanted} in ${head}`);
        }
        // The icon and the preview are served; nothing asked for is missing.
        assert.equal(await page.evaluate('fetch("preview.png").then((r) => r.ok)'), true);
        await page.waitFor('true', 1);
        assert.ok(server.requests.some((r) => r.path === '/favicon.png' && r.status === 200), 'the icon was fetched');
        assert.deepEqual(server.requests.filter((r) => r.status !== 200), [], 'requests that failed');
        // The preview is a 640 x 480 frame; the icon holds the demo's colours
        // of that frame and no others.
        const preview = fs.readFileSync(path.join(webDir, 'preview.png'));
        assert.deepEqual([preview.readUInt32BE(16), preview.readUInt32BE(20)], [640, 480]);
        const colours = (rgba) => new Set(Array.from({ length: rgba.length / 4 }, (_, i) => rgba.readUInt32BE(i * 4)));
        const frameColours = colours(native.shots['full-light'].rgba);
        const icon = png.readIndexedAsRgba(fs.readFileSync(path.join(webDir, 'favicon.png')));
        const iconColours = [...colours(icon.rgba)];
        assert.ok(iconColours.length > 4, `the icon has ${iconColours.length} colours`);
        assert.deepEqual(iconColours.filter((c) => !frameColours.has(c)), [], 'icon colours not in the frame');
        // Once playing, every control has a name of its own for a screen reader.
        await page.click('#start');
        await page.waitFor('probe.facts().played > 0', LIVE_TIMEOUT_SECONDS);
        const { nodes } = await page.send('Accessibility.getFullAXTree');
        const controls = nodes.filter((n) => !n.ignored && ['button', 'slider'].includes(n.role?.value));
        const controlNames = controls.map((n) => n.name?.value ?? '');
        assert.ok(controlNames.length >= 7, `controls: ${controlNames}`);
        assert.ok(controlNames.every((name) => name.trim() !== ''), `a control without a name: ${controlNames}`);
        assert.equal(new Set(controlNames).size, controlNames.length, `names said twice: ${controlNames}`);
        // The module's code is fetched once, though a second instance learns the run's length.
        await page.waitFor('Number(document.getElementById("progress").max) > 1', 30);
        assert.equal(server.requests.filter((r) => r.path === '/zantofluxer.wasm').length, 1, 'fetches of the module');
        assert.deepEqual(page.errors, []);
    });

    await t.test('a seek while paused shows the native picture of the moment', async () => {
        const page = await openPage(browser, `${origin}/index.html`);
        await page.click('#start');
        await page.waitFor('probe.facts().played > 0', LIVE_TIMEOUT_SECONDS);
        await page.press(' ', 'Space');
        await waitPaused(page);
        for (const m of MOMENTS) {
            if (m.key) {
                for (let i = 0; i < (m.times ?? 1); i++) {
                    const runs = await page.evaluate('probe.runs.length');
                    await page.press(m.key, m.code ?? m.key, { shift: m.shift });
                    await page.waitFor(`probe.runs.length > ${runs}`, 30);
                }
            } else {
                await seekBar(page, m.seconds);
            }
            const pixels = Buffer.from(await page.evaluate('probe.canvas()'), 'base64');
            const expected = native.shots[m.name].rgba;
            const at = firstDifference(pixels, expected);
            assert.equal(at, -1, `${m.what} (${m.seconds} s): first difference at byte ${at} ` +
                                 `(pixel ${at >> 2}: page ${pixels[at]}, native ${expected[at]})`);
            const bar = Number(await page.evaluate('document.getElementById("progress").value'));
            assert.ok(Math.abs(bar - m.seconds) < 0.02, `the bar at ${bar} s for ${m.seconds} s`);
            // The run's length comes from the engine in the background: the
            // time shows it once known.
            const time = `0:${String(Math.floor(m.seconds)).padStart(2, '0')} / 1:00`;
            await page.waitFor(`${text('time')} === ${JSON.stringify(time)}`, 10).catch(() => {});
            assert.equal(await page.evaluate(text('time')), time);
        }
        // Going on from the moment sought plays the native sound from there.
        await page.press(' ', 'Space');
        await page.waitFor(`probe.facts().played > ${rate / 2}`, LIVE_TIMEOUT_SECONDS);
        // (The step went to the start of a frame: within a frame of the moment.)
        const facts = await page.evaluate('probe.facts()');
        const last = MOMENTS[MOMENTS.length - 1].seconds;
        const candidates = [];
        for (let f = Math.floor((last - VGA_REFRESH_SECONDS) * rate); f <= Math.ceil(last * rate); f++) {
            if (playedHash(native.sound.data, facts.played, f) === facts.hash) {
                candidates.push(f);
            }
        }
        assert.equal(candidates.length, 1, `the sound after the step to ${last} s: ${JSON.stringify(facts)}`);
        assert.deepEqual(page.errors, []);
    });

    // Without OffscreenCanvas (or workers) the engine runs on the page's own
    // thread: the same sound and pictures.
    await t.test('without OffscreenCanvas, the engine on the page\'s thread plays and shows the native run', async () => {
        const page = await openPage(browser, `${origin}/index.html`, { before: 'delete window.OffscreenCanvas;' });
        await page.click('#start');
        await page.waitFor(`probe.facts().played > ${rate}`, LIVE_TIMEOUT_SECONDS);
        assert.equal(await page.evaluate('probe.workers.length'), 0, 'no worker was started');
        await checkAgainstNative(t, page, native.sound, [7.5, 20],
                                 [native.shots['page-1'].rgba, native.shots['full-light'].rgba]);
        assert.deepEqual(page.errors, []);
    });

    // H puts the sync view's panel beside the picture, placed as the window
    // places it, and the panel is the native one of the frame shown; a seek
    // brings the panel of the new moment, and H again takes it away.
    await t.test('H shows the native sync view beside the picture', async () => {
        const page = await openPage(browser, `${origin}/index.html`);
        const [width, height] = await page.evaluate('((p) => [p.width, p.height])(document.getElementById("panel"))');
        const moments = [7.5, 20];
        const panels = nativePanels(program, path.join(workDir, 'native-panels'), moments, width, height);
        await page.click('#start');
        await page.waitFor('probe.facts().played > 0', LIVE_TIMEOUT_SECONDS);
        await page.press(' ', 'Space');
        await waitPaused(page);
        await seekBar(page, moments[0]);
        const before = await page.evaluate('probe.box("screen")');
        assert.equal(await page.evaluate('probe.box("panel")'), null, 'the panel before H');
        await page.press('h', 'KeyH');
        const shown = (i) => Buffer.from(native.shots[['page-1', 'full-light'][i]].rgba);
        for (const [i, seconds] of moments.entries()) {
            if (i > 0) {
                await seekBar(page, seconds);
            }
            const drawn = Buffer.from(await page.evaluate('probe.canvas("panel")'), 'base64');
            const at = firstDifference(drawn, panels[i]);
            assert.equal(at, -1, `the panel at ${seconds} s: first difference at byte ${at} ` +
                                 `(pixel ${at >> 2}: page ${drawn[at]}, native ${panels[i][at]})`);
            assert.ok(Buffer.from(await page.evaluate('probe.canvas()'), 'base64').equals(shown(i)),
                      `the picture beside the panel at ${seconds} s`);
        }
        const picture = await page.evaluate('probe.box("screen")');
        const panel = await page.evaluate('probe.box("panel")');
        t.diagnostic(`picture ${JSON.stringify(picture)}, panel ${JSON.stringify(panel)}`);
        const near = (a, b, what) => assert.ok(Math.abs(a - b) <= 1, `${what}: ${a} and ${b}`);
        near(panel.left, picture.left + picture.width, 'the panel starts where the picture ends');
        near(panel.top, picture.top, 'the tops');
        near(panel.height, picture.height, 'the heights');
        near(picture.width * 3 / 4, picture.height, 'the picture at 4:3');
        near(panel.width, panel.height * width / height, 'the panel at its own shape');
        near(picture.left, picture.viewWidth - panel.left - panel.width, 'the room left and right');
        near(panel.top, panel.viewHeight - panel.top - panel.height, 'the room above and below');
        assert.ok(picture.width < before.width, 'the picture made room for the panel');
        assert.equal(await page.evaluate('document.getElementById("sync").getAttribute("aria-pressed")'), 'true');
        await page.press('h', 'KeyH');
        assert.equal(await page.evaluate('probe.box("panel")'), null, 'the panel after H again');
        assert.deepEqual(await page.evaluate('probe.box("screen")'), before, 'the picture after H again');

        // Played to the end with the view hidden, H then shows the panel of
        // the last picture: one of the native panels of the last frames.
        const end = nativeFrames / rate;
        const lastFrames = Array.from({ length: 40 }, (_, i) => Math.floor((end - 0.001 - i * VGA_REFRESH_SECONDS) * 1e6) / 1e6);
        const endPanels = nativePanels(program, path.join(workDir, 'native-end-panels'), lastFrames, width, height)
            .map((panel) => panel.toString('base64'));
        await seekBar(page, Math.floor(end) - 1);
        await page.press(' ', 'Space');
        await page.waitFor(`${text('start')} === "Play again"`, LIVE_TIMEOUT_SECONDS);
        await page.press('h', 'KeyH');
        const last = await page.evaluate('probe.canvas("panel")');
        assert.ok(endPanels.includes(last), 'the panel after the end is that of one of the last frames');
        assert.deepEqual(page.errors, []);
    });

    // The card's own loop seam, asked for by ?seam=hardware, is heard where
    // the native program plays it with --card-seam hardware; the plain page
    // keeps the default seam there.
    await t.test('?seam=hardware plays the native sound with the card\'s own loop seam', async () => {
        const dir = path.join(workDir, 'native-hardware-seam');
        fs.rmSync(dir, { recursive: true, force: true });
        fs.mkdirSync(dir, { recursive: true });
        execFileSync(program, ['--headless', '--card-seam', 'hardware', '--wav', path.join(dir, 'run.wav')],
            { stdio: ['ignore', 'ignore', 'inherit'] });
        const hardware = wav.read(fs.readFileSync(path.join(dir, 'run.wav')));
        assert.ok(!hardware.data.equals(native.sound.data), 'the seams sound alike');
        // The first wrap of the looped sample that ends where its sample does
        // is at 31.13 s.
        const seekTo = 31;
        const heard = async (query) => {
            const page = await openPage(browser, `${origin}/index.html?lead=${LEAD_SECONDS}${query}`);
            await page.click('#start');
            await page.waitFor(`probe.facts().played > ${rate / 4}`, LIVE_TIMEOUT_SECONDS);
            await seekBar(page, seekTo);
            await page.waitFor(`probe.facts().played > ${rate * 1.5}`, LIVE_TIMEOUT_SECONDS);
            const facts = await page.evaluate('probe.facts()');
            assert.deepEqual(page.errors, []);
            await page.press('Escape');  // switched off: the next page plays alone
            return facts;
        };
        // Where the stream after the seek begins in each native run.
        const starts = (sound, facts) => {
            const found = [];
            for (let f = seekTo * rate - 2; f <= seekTo * rate + 2; f++) {
                if (playedHash(sound.data, facts.played, f) === facts.hash) {
                    found.push(f);
                }
            }
            return found;
        };
        const seamed = await heard('&seam=hardware');
        assert.equal(starts(hardware, seamed).length, 1, `the page with the card's seam: ${JSON.stringify(seamed)}`);
        assert.equal(starts(native.sound, seamed).length, 0, 'the page with the card\'s seam plays the default one');
        const plain = await heard('');
        assert.equal(starts(native.sound, plain).length, 1, `the plain page: ${JSON.stringify(plain)}`);
        assert.equal(starts(hardware, plain).length, 0, 'the plain page plays the card\'s own seam');
    });

    await t.test('the single-file page opened from disk plays, and at every other rate to the end', async () => {
        const file = path.resolve(webDir, 'zantofluxer.html');
        for (const contextRate of OTHER_CONTEXT_RATES) {
            const page = await openPage(browser, `file://${file}?lead=${LEAD_SECONDS}&context-rate=${contextRate}`);
            // Its audio worklet comes from a data: URL, as a file's page
            // allows; the audio context runs at another rate than the card's,
            // and the worklet resamples.
            await page.click('#start');
            await page.waitFor(`probe.facts().played > ${rate / 2}`, LIVE_TIMEOUT_SECONDS);
            const beginning = await page.evaluate('probe.facts()');
            assert.equal(beginning.contextRate, contextRate);
            assert.equal(beginning.underruns, 0);
            assert.equal(beginning.hash, playedHash(native.sound.data, beginning.played), 'the sound played from the file');

            // The bar moves in hundredths of a second.
            const seekTo = Math.round((nativeFrames / rate - END_SECONDS) * 100) / 100;
            await seekBar(page, seekTo);
            await page.waitFor(`document.getElementById("start").textContent === "Play again"`, LIVE_TIMEOUT_SECONDS);
            const end = await page.evaluate('probe.facts()');
            t.diagnostic(`at ${contextRate} Hz, the end: ${JSON.stringify(end)}`);
            assert.equal(await page.evaluate(text('message')), 'The end.');
            assert.equal(end.type, 'drained');
            assert.equal(end.drained, 1);
            assert.equal(end.played, end.posted, 'every frame handed on was played');
            assert.equal(end.underruns, 0);
            const first = nativeFrames - end.played;
            assert.ok(Math.abs(first - seekTo * rate) < 2, `the last ${end.played} frames begin at ${first}`);
            assert.equal(end.hash, playedHash(native.sound.data, end.played, first), 'the sound up to the end');
            assert.deepEqual(page.errors, []);
        }
    });

    await t.test('a live run started by a click plays the native sound with no underrun', async () => {
        const page = await openPage(browser, `${origin}/index.html?lead=${LEAD_SECONDS}`,
                                    { before: 'probe.record = true;' });
        page.explain = `JSON.stringify({ facts: probe.facts(), before: probe.facts(1), begins: probe.begins,
            start: [${text('start')}, document.getElementById("start").disabled],
            overlay: document.getElementById("overlay").hidden, message: ${text('message')},
            visibility: document.visibilityState, full: document.fullscreenElement !== null,
            view: [innerWidth, innerHeight] })`;
        await page.click('#start');
        await page.waitFor(`probe.facts().played >= ${LIVE_SECONDS * rate}`, LIVE_TIMEOUT_SECONDS);
        const [facts, shown] = await page.evaluate('[probe.facts(), Number(document.getElementById("progress").value)]');
        t.diagnostic(`live run: ${JSON.stringify(facts)}`);
        assert.equal(facts.contextRate, rate, 'the context runs at the card\'s rate');
        assert.equal(facts.underruns, 0, 'render quanta that found no sound waiting');
        assert.equal(facts.overflows, 0, 'sound refused for want of room');
        // Paced by the audio clock: what was heard cannot have taken less
        // wall time than it lasts (less a little for the clocks' start).
        assert.ok(facts.seconds >= facts.played / rate - 0.25, `${facts.played / rate} s heard after ${facts.seconds} s`);
        // The bar follows what is heard.
        assert.ok(Math.abs(shown - facts.played / rate) < 0.5, `the bar at ${shown} s while ${facts.played / rate} s were heard`);
        // What the audio thread played is the native stream's beginning.
        assert.equal(facts.hash, playedHash(native.sound.data, facts.played), 'the hash of the frames played');
        const handed = Buffer.from(await page.evaluate(`probe.recorded(${facts.posted})`), 'base64');
        assert.equal(handed.length, facts.posted * 4);
        const at = firstDifference(handed, native.sound.data.subarray(0, handed.length));
        assert.equal(at, -1, `the sound handed to the worklet differs from the native WAV at byte ${at}`);

        // Muted, the run goes on at the same pace.
        await page.press('m', 'KeyM');
        await page.waitFor(`probe.facts().played > ${facts.played + rate / 2}`, LIVE_TIMEOUT_SECONDS);
        assert.equal(await page.evaluate(text('mute')), 'Unmute');
        assert.equal(await page.evaluate('probe.gains[0].gain.value'), 0);
        assert.equal((await page.evaluate('probe.facts()')).underruns, 0);
        await page.press('m', 'KeyM');

        // Paused by Space, nothing more is played; Space again goes on.
        await page.press(' ', 'Space');
        await waitPaused(page);
        const paused = await playedWhenHeld(page, 'while paused');
        await page.press(' ', 'Space');
        await page.waitFor(`probe.facts().played > ${paused + rate / 2}`, LIVE_TIMEOUT_SECONDS);

        // Hidden behind another tab, the run pauses; back in front, it goes
        // on where it stood.
        const other = await browser.newPage();
        await other.activate();
        await page.waitFor('document.visibilityState === "hidden"', 10);
        const hidden = await playedWhenHeld(page, 'while hidden');
        await page.activate();
        await other.send('Page.close').catch(() => {});
        await page.waitFor(`probe.facts().played > ${hidden + rate / 2}`, LIVE_TIMEOUT_SECONDS);
        const resumed = await page.evaluate('probe.facts()');
        assert.equal(resumed.underruns, 0);
        assert.equal(resumed.hash, playedHash(native.sound.data, resumed.played), 'the sound after the pauses');

        // F enters full screen; the first Escape leaves it, the second
        // switches the machine off; "Play again" starts a fresh run.
        await page.press('f', 'KeyF');
        await page.waitFor('document.fullscreenElement !== null', 10);
        await page.press('Escape');
        await page.waitFor('document.fullscreenElement === null', 10);
        assert.equal(await page.evaluate('document.getElementById("overlay").hidden'), true, 'still playing');
        await page.press('Escape');
        await page.waitFor(`${text('start')} === "Play again"`, 10);
        assert.equal(await page.evaluate(text('message')), 'Switched off.');
        await page.click('#start');
        await page.waitFor(`probe.runs.length === 2 && probe.facts().played > ${rate / 2}`, LIVE_TIMEOUT_SECONDS);
        const again = await page.evaluate('probe.facts()');
        assert.equal(again.hash, playedHash(native.sound.data, again.played), 'the fresh run plays from the start');
        assert.deepEqual(page.errors, []);
    });
});
