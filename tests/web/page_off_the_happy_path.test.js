// The page in headless Chromium off the happy path: browser features taken
// away or made to fail before the page's scripts run, and a visitor's
// slips (a double-click on the start button, a key held down). Whatever
// happens, the page says what is wrong in words, throws nothing uncaught,
// and a start that failed can be tried again.
//
//   node page_off_the_happy_path.test.js WEB_DIR CHROMIUM
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Browser } = require('./devtools.js');
const { serve, openPage, text } = require('./page_harness.js');

const [webDir, chromium] = process.argv.slice(2);
const PLAY_TIMEOUT_SECONDS = 90;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Browsers without what the page needs: the start stays off, and the
// message says why.
const MISSING = [
    { what: 'no WebAssembly', before: 'delete window.WebAssembly;', says: /cannot run WebAssembly/ },
    { what: 'no Web Audio', before: 'delete window.AudioContext; delete window.webkitAudioContext;', says: /no Web Audio/ },
    { what: 'no audio worklets', before: 'delete window.AudioWorkletNode;', says: /lacks audio worklets/ },
    {
        what: 'an insecure origin (a phone on the LAN over plain HTTP)',
        before: 'Object.defineProperty(window, "isSecureContext", { value: false }); delete window.AudioWorkletNode;',
        says: /only on a secure page/,
    },
];

// Starts that fail once: the message says so, and the next click plays.
const FAIL_ONCE = [
    {
        what: 'the worklet\'s module refused',
        before: `{ const add = AudioWorklet.prototype.addModule; let failed = false;
                   AudioWorklet.prototype.addModule = function (...args) {
                       if (!failed) { failed = true; return Promise.reject(new Error('No module for you.')); }
                       return add.apply(this, args); }; }`,
        says: /refused to play sound: No module for you\. Click to try again\./,
    },
    {
        what: 'resume() refused',
        before: `{ const resume = AudioContext.prototype.resume; let failed = false;
                   AudioContext.prototype.resume = function (...args) {
                       if (!failed) { failed = true; return Promise.reject(new Error('Not now.')); }
                       return resume.apply(this, args); }; }`,
        says: /refused to play sound: Not now\./,
    },
];

test('the page off the happy path', async (t) => {
    const server = await serve(path.resolve(webDir));
    const url = `http://127.0.0.1:${server.address().port}/index.html`;
    const browser = Browser.launch(chromium);
    t.after(async () => {
        await browser.close();
        server.close();
    });

    for (const c of MISSING) {
        await t.test(`with ${c.what}, the page says why it cannot start`, async () => {
            const page = await openPage(browser, url, { before: c.before, ready: false });
            await page.waitFor(`document.getElementById("message") && ${text('message')} !== ""`, 60);
            assert.match(await page.evaluate(text('message')), c.says);
            assert.equal(await page.evaluate('document.getElementById("start").disabled'), true);
            await sleep(300);
            assert.deepEqual(page.errors, []);
        });
    }

    for (const c of FAIL_ONCE) {
        await t.test(`when ${c.what}, the page says so and a second click plays`, async () => {
            const page = await openPage(browser, url, { before: c.before });
            await page.click('#start');
            await page.waitFor(`${text('message')} !== ""`, 30);
            assert.match(await page.evaluate(text('message')), c.says);
            assert.equal(await page.evaluate(text('start')), 'Click to start, with sound');
            await page.click('#start');
            await page.waitFor('probe.facts().played > 10000', PLAY_TIMEOUT_SECONDS);
            assert.equal(await page.evaluate('probe.contexts.length'), 2, 'a fresh audio context for the second try');
            assert.equal(await page.evaluate(text('message')), '');
            assert.deepEqual(page.errors, []);
        });
    }

    await t.test('with a large output latency and lead, the picture still follows the sound', async () => {
        const page = await openPage(browser, `${url}?lead=1`, {
            before: `Object.defineProperty(AudioContext.prototype, 'outputLatency', { get: () => 0.5 });`,
        });
        await page.click('#start');
        // The rotozoomer is on from the first beats (2 s).
        await page.waitFor('probe.facts().played > 3.5 * 38587', PLAY_TIMEOUT_SECONDS);
        const pixels = Buffer.from(await page.evaluate('probe.canvas()'), 'base64');
        const lit = pixels.some((value, i) => i % 4 !== 3 && value !== 0);
        assert.ok(lit, 'the picture is black while the sound plays');
        assert.deepEqual(page.errors, []);
    });

    await t.test('an audio context stopped from outside pauses the run, and Space goes on', async () => {
        const page = await openPage(browser, url);
        await page.click('#start');
        await page.waitFor('probe.facts().played > 10000', PLAY_TIMEOUT_SECONDS);
        await page.evaluate('probe.contexts[0].suspend()');
        await page.waitFor(`${text('play')} === "Play"`, 10);
        assert.match(await page.evaluate(text('message')), /sound was interrupted/);
        const held = (await page.evaluate('probe.facts()')).played;
        await page.press(' ', 'Space');
        await page.waitFor(`probe.facts().played > ${held + 10000}`, PLAY_TIMEOUT_SECONDS);
        assert.equal(await page.evaluate(text('message')), '');
        assert.deepEqual(page.errors, []);
    });

    await t.test('a refused pause is told, not thrown', async () => {
        const page = await openPage(browser, url, {
            before: `AudioContext.prototype.suspend = () => Promise.reject(new Error('Busy.'));`,
        });
        await page.click('#start');
        await page.waitFor('probe.facts().played > 10000', PLAY_TIMEOUT_SECONDS);
        await page.press(' ', 'Space');
        await page.waitFor(`${text('message')} !== ""`, 10);
        assert.match(await page.evaluate(text('message')), /refused to pause the sound: Busy\./);
        assert.deepEqual(page.errors, []);
    });

    await t.test('a double-click on the start button starts, and leaves full screen alone', async () => {
        const page = await openPage(browser, url);
        const point = await page.centre('#start');
        await page.clickAt(point, 1);
        await page.waitFor('document.getElementById("overlay").hidden', 30);
        await page.clickAt(point, 2);  // lands on the picture
        await sleep(500);
        assert.equal(await page.evaluate('document.fullscreenElement'), null);
        // A double-click on the picture itself does enter full screen.
        await page.clickAt(point, 1);
        await page.clickAt(point, 2);
        await page.waitFor('document.fullscreenElement !== null', 10);
        assert.deepEqual(page.errors, []);
    });

    await t.test('a click on the bar seeks there, a drag follows the pointer, and Space pauses after a click on a button', async () => {
        const page = await openPage(browser, url);
        await page.click('#start');
        await page.waitFor('probe.facts().played > 0', PLAY_TIMEOUT_SECONDS);
        await page.press(' ', 'Space');
        // The bar seeks by the run's length, once the page has learnt it.
        await page.waitFor('Number(document.getElementById("progress").max) > 1', 30);
        const bar = await page.evaluate(`(() => {
            const r = document.getElementById('progress').getBoundingClientRect();
            return { left: r.left, width: r.width, y: r.top + r.height / 2 };
        })()`);
        const at = (share) => ({ x: bar.left + bar.width * share, y: bar.y });
        const position = () => page.evaluate('Number(document.getElementById("progress").value)');
        const length = await page.evaluate('Number(document.getElementById("progress").max)');
        await page.clickAt(at(0.5));
        await page.waitFor('probe.runs.length === 2', 30);
        assert.ok(Math.abs(await position() - length / 2) < length / 20, `clicked half way: ${await position()} s`);
        const send = (type, point) => page.send('Input.dispatchMouseEvent',
                                                { type, ...point, button: 'left', buttons: 1, clickCount: 1 });
        await send('mousePressed', at(0.25));
        for (const share of [0.3, 0.4, 0.5, 0.6, 0.7, 0.75]) {
            await send('mouseMoved', at(share));
        }
        await send('mouseReleased', at(0.75));
        await page.waitFor(`Math.abs(Number(document.getElementById("progress").value) - ${length * 0.75}) < ${length / 20}`, 30);
        await sleep(200);
        const runs = await page.evaluate('probe.runs.length');
        assert.ok(runs > 2, 'the drag seeks');
        assert.ok(Math.abs(await position() - length * 0.75) < length / 20, `dragged to three quarters: ${await position()} s`);
        assert.equal(await page.evaluate(text('play')), 'Play', 'still paused');
        // After a click on Mute, Space still pauses and goes on.
        await page.click('#mute');
        await page.press(' ', 'Space');
        assert.equal(await page.evaluate(text('play')), 'Pause', 'Space went on');
        assert.equal(await page.evaluate(text('mute')), 'Unmute', 'muted once');
        assert.deepEqual(page.errors, []);
    });

    await t.test('the controls fade out while the pointer rests, and a pause brings them back', async () => {
        const page = await openPage(browser, url);
        await page.click('#start');
        await page.waitFor('document.getElementById("stage").classList.contains("idle")', 30);
        await page.press(' ', 'Space');
        await page.waitFor(`getComputedStyle(document.getElementById("controls")).opacity === "1"`, 10);
        await sleep(3000);
        assert.equal(await page.evaluate('document.getElementById("stage").className'), 'paused', 'faded while paused');
    });

    await t.test('a key held down toggles once', async () => {
        const page = await openPage(browser, url);
        await page.click('#start');
        await page.waitFor('probe.facts().played > 0', PLAY_TIMEOUT_SECONDS);
        for (const [key, code, toggled] of [
            ['m', 'KeyM', `${text('mute')} === "Unmute"`],
            ['f', 'KeyF', 'document.fullscreenElement !== null'],
            ['s', 'KeyS', 'document.getElementById("sharp").getAttribute("aria-pressed") === "true"'],
            ['h', 'KeyH', '!document.getElementById("panel").hidden'],
            [' ', 'Space', `${text('play')} === "Play"`],
            ['?', 'Slash', '!document.getElementById("help").hidden'],
        ]) {
            await page.press(key, code, { repeats: 5 });
            await page.waitFor(toggled, 10);
            await sleep(300);  // a second toggle would undo the first
            assert.ok(await page.evaluate(toggled), `${code} held down: ${toggled}`);
        }
        assert.deepEqual(page.errors, []);
    });

    // Views and what the picture takes of them, in device pixels: the
    // largest height factor whose width factor (5/6 of it, rounded) fits;
    // with the sync view (H), in the 882 x 662 left of the panel.
    const SHARP = [
        { view: [1280, 960], ratio: 1, sharp: [960, 800], fitted: [1280, 960], withPanel: [640, 400] },
        { view: [1280, 960], ratio: 2, sharp: [2560, 1800], fitted: [2560, 1920] },
        { view: [300, 200], ratio: 1, sharp: [266, 200], fitted: [267, 200] },  // too small: fitted at 4:3
    ];
    for (const c of SHARP) {
        await t.test(`sharp mode in a ${c.view.join(' x ')} view at ${c.ratio} device pixels a pixel`, async () => {
            const page = await openPage(browser, url);
            await page.send('Emulation.setDeviceMetricsOverride',
                            { width: c.view[0], height: c.view[1], deviceScaleFactor: c.ratio, mobile: false });
            const size = () => page.evaluate(`(() => {
                const r = document.getElementById('screen').getBoundingClientRect();
                return [Math.round(r.width * devicePixelRatio), Math.round(r.height * devicePixelRatio)];
            })()`);
            // The engine places the picture: its answer comes a moment after the key.
            const settles = async (expected, what) => {
                for (let tries = 0; tries < 50 && JSON.stringify(await size()) !== JSON.stringify(expected); tries++) {
                    await sleep(100);
                }
                assert.deepEqual(await size(), expected, what);
            };
            await page.press('s', 'KeyS');
            await settles(c.sharp, 'sharp');
            if (c.withPanel) {
                await page.press('h', 'KeyH');
                await settles(c.withPanel, 'sharp, with the sync view');
                await page.press('h', 'KeyH');
                await settles(c.sharp, 'sharp, the sync view hidden again');
            }
            await page.press('s', 'KeyS');
            await settles(c.fitted, 'fitted');
        });
    }

    await t.test('the volume goes down and up by keys and the slider', async () => {
        const page = await openPage(browser, url);
        await page.click('#start');
        await page.waitFor('probe.facts().played > 0', PLAY_TIMEOUT_SECONDS);
        await page.press('ArrowDown', 'ArrowDown');
        await page.press('ArrowDown', 'ArrowDown');
        assert.equal(Number(await page.evaluate('document.getElementById("volume").value')), 0.8);
        assert.ok(Math.abs(await page.evaluate('probe.gains[0].gain.value') - 0.64) < 1e-6);
        await page.press('ArrowUp', 'ArrowUp');
        assert.ok(Math.abs(await page.evaluate('probe.gains[0].gain.value') - 0.81) < 1e-6);
        assert.deepEqual(page.errors, []);
    });

    await t.test('full screen: the prefixed call where that is all there is, the whole window where there is none', async () => {
        const prefixed = await openPage(browser, url, {
            before: `delete Element.prototype.requestFullscreen;
                     Object.defineProperty(Document.prototype, 'fullscreenEnabled', { get: () => undefined });
                     Element.prototype.webkitRequestFullscreen = function () { probe.webkitRequests++; };`,
        });
        await prefixed.press('f', 'KeyF');
        assert.equal(await prefixed.evaluate('probe.webkitRequests'), 1);
        assert.deepEqual(prefixed.errors, []);

        const none = await openPage(browser, url, {
            before: `Object.defineProperty(Document.prototype, 'fullscreenEnabled', { get: () => false });`,
        });
        // As on a phone whose browser takes no element to full screen: the
        // button offers the whole window instead, and F and Escape toggle it.
        const fullWindow = `[document.getElementById("fullscreen").disabled, ${text('fullscreen')},
            document.getElementById("stage").classList.contains("full-window"),
            document.getElementById("fullscreen").getAttribute("aria-pressed")]`;
        assert.deepEqual(await none.evaluate(fullWindow), [false, 'Full window', false, null]);
        await none.press('f', 'KeyF');
        assert.deepEqual(await none.evaluate(fullWindow), [false, 'Full window', true, 'true']);
        await none.press('Escape');
        assert.deepEqual(await none.evaluate(fullWindow), [false, 'Full window', false, 'false']);
        assert.deepEqual(none.errors, []);
    });

    await t.test('the keys are listed on the page with ?, those of the README\'s table', async () => {
        const page = await openPage(browser, url);
        await page.press('?', 'Slash');
        const listed = await page.evaluate(`[...document.querySelectorAll('#key-list dt')]
            .map((term) => [term.textContent, term.nextElementSibling.textContent])`);
        // The README's table of keys, made from the same table.
        const readme = fs.readFileSync(path.join(__dirname, '..', '..', 'README.md'), 'utf8').split('\n');
        const header = readme.indexOf('| key | what it does |');
        assert.ok(header > 0, 'the README has its table of keys');
        const rows = [];
        for (let i = header + 2; readme[i].startsWith('|'); i++) {
            const [keys, meaning] = readme[i].split(' | ').map((cell) => cell.replace(/^\| |\s\|$/g, ''));
            rows.push([keys.replace(/`/g, ''), meaning]);
        }
        assert.ok(rows.length > 10);
        assert.deepEqual(listed.slice(0, rows.length), rows);
        assert.deepEqual(listed.slice(rows.length), [['Drop a folder, or Folder', 'Check an asset folder and play it']]);
        await page.press('Escape');
        assert.equal(await page.evaluate('document.getElementById("help").hidden'), true);
    });

    await t.test('PageDown and PageUp go by the song\'s orders and End to the end, as in the window', async () => {
        const page = await openPage(browser, url);
        await page.click('#start');
        await page.waitFor('probe.facts().played > 0', PLAY_TIMEOUT_SECONDS);
        await page.press(' ', 'Space');
        await page.waitFor('probe.facts().contextState === "suspended"', 30);
        // The bar shows where the run is once the page has learnt its length.
        await page.waitFor('Number(document.getElementById("progress").max) > 1', 30);
        const position = async () => Number(await page.evaluate('document.getElementById("progress").value'));
        const pressAndWait = async (key) => {
            const runs = await page.evaluate('probe.runs.length');
            await page.press(key);
            await page.waitFor(`probe.runs.length > ${runs}`, 30);
            return position();
        };
        const start = await position();
        const first = await pressAndWait('PageDown');
        const second = await pressAndWait('PageDown');
        assert.ok(start < first && first < second, `${start} < ${first} < ${second}`);
        const back = await pressAndWait('PageUp');
        assert.ok(Math.abs(back - first) < 0.015, `PageUp from the order's beginning: ${back}, not ${first}`);
        await page.press(' ', 'Space');
        await pressAndWait('End');
        await page.waitFor(`${text('message')} === "The end."`, 30);
        assert.deepEqual(page.errors, []);
    });

    await t.test('End before the page has learnt the run\'s length goes to the end', async () => {
        const page = await openPage(browser, url, { before: 'probe.holdLength = true;' });
        await page.click('#start');
        await page.waitFor('probe.facts().played > 0', PLAY_TIMEOUT_SECONDS);
        await page.press('End');
        await page.waitFor(`${text('message')} === "The end."`, 30);
        assert.equal(Number(await page.evaluate('document.getElementById("progress").max')) > 1, false,
                     'the length was still unknown');
        assert.deepEqual(page.errors, []);
    });

    await t.test('without scripts, the page says it needs them and shows its preview', async () => {
        const page = await browser.newPage();
        await page.send('Emulation.setScriptExecutionDisabled', { value: true });
        await page.open(url);
        await page.waitFor('document.readyState === "complete"', 30);
        const shown = await page.evaluate(`(() => {
            const p = document.getElementById('noscript');
            return p !== null && p.getBoundingClientRect().height > 0 ? p.textContent : null;
        })()`);
        assert.match(shown ?? '', /allow\s+scripts/);
        await page.waitFor('document.getElementById("preview")?.complete === true', 30);
        const preview = await page.evaluate(`(() => {
            const img = document.getElementById('preview');
            return [img.naturalWidth, img.naturalHeight, img.getBoundingClientRect().height > 0];
        })()`);
        assert.deepEqual(preview, [640, 480, true], 'the preview beside the page, shown');
    });
});
