// The page as visitors meet it in headless Chromium, on the screens they
// have: what the overlay holds never lies under the controls, the controls
// cover little of the picture, the key list scrolls to its Close button,
// the play button names what it does, a tap on faded controls only brings
// them back, quick frame steps are each a step, and what visitors expect
// of a player: a link to a moment, the volume remembered, the version and
// credits, the system's media controls.
//
//   node page_for_visitors.test.js WEB_DIR CHROMIUM ZANTOFLUXER
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { Browser } = require('./devtools.js');
const { serve, openPage, text, seekBar, firstDifference } = require('./page_harness.js');

const [webDir, chromium, program] = process.argv.slice(2);
const PLAY_TIMEOUT_SECONDS = 90;

const VIEWPORTS = [
    { width: 320, height: 240, scale: 1 },
    { width: 390, height: 844, scale: 3, mobile: true },
    { width: 844, height: 390, scale: 1, mobile: true },
    { width: 640, height: 360, scale: 1 },
    { width: 568, height: 320, scale: 1, mobile: true },
    { width: 1920, height: 1080, scale: 1 },
    { width: 3840, height: 2160, scale: 2 },
];

async function sized(page, view) {
    await page.send('Emulation.setDeviceMetricsOverride', { width: view.width, height: view.height,
        deviceScaleFactor: view.scale, mobile: Boolean(view.mobile) });
    await page.evaluate('new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))');
}

// Whether the element `id` can be pressed where it is drawn: its middle is
// itself (nothing lies over it), within the view, clear of the controls.
const pressable = (id) => `(() => {
    const element = document.getElementById(${JSON.stringify(id)});
    const r = element.getBoundingClientRect();
    const x = r.left + r.width / 2, y = r.top + r.height / 2;
    const hit = document.elementFromPoint(x, y);
    const controls = document.getElementById('controls');
    const c = controls.hidden ? null : controls.getBoundingClientRect();
    const apart = c === null || r.bottom <= c.top || r.top >= c.bottom || r.right <= c.left || r.left >= c.right;
    return { over: hit === element || element.contains(hit) ? null : (hit && (hit.id || hit.tagName)),
             inView: r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth, apart };
})()`;

// The share of the picture the controls lie over.
const coveredShare = `(() => {
    const s = document.getElementById('screen').getBoundingClientRect();
    const c = document.getElementById('controls').getBoundingClientRect();
    const w = Math.max(0, Math.min(s.right, c.right) - Math.max(s.left, c.left));
    const h = Math.max(0, Math.min(s.bottom, c.bottom) - Math.max(s.top, c.top));
    return w * h / (s.width * s.height);
})()`;

test('the page for visitors', async (t) => {
    const server = await serve(path.resolve(webDir));
    t.after(() => server.close());
    const browser = Browser.launch(chromium);
    t.after(() => browser.close());
    const url = `http://127.0.0.1:${server.address().port}/`;

    for (const view of VIEWPORTS) {
        await t.test(`${view.width}x${view.height} at ${view.scale}: nothing the overlay holds under the controls`, async () => {
            const page = await openPage(browser, url);
            await sized(page, view);
            const caption = await page.evaluate(`(() => {
                const r = document.getElementById('caption').getBoundingClientRect();
                return r.top >= 0 && r.bottom <= innerHeight;
            })()`);
            assert.ok(caption, 'the caption whole in the view before the start');
            assert.deepEqual(await page.evaluate(pressable('start')), { over: null, inView: true, apart: true });
            await page.click('#start');
            await page.waitFor('probe.facts().played > 0', PLAY_TIMEOUT_SECONDS);
            const share = await page.evaluate(coveredShare);
            assert.ok(share <= 0.3, `the controls cover ${(share * 100).toFixed(0)}% of the picture`);
            await page.press('End');
            await page.waitFor(`${text('message')} === "The end."`, 30);
            assert.deepEqual(await page.evaluate(pressable('start')), { over: null, inView: true, apart: true },
                             'Play again');
            assert.deepEqual(await page.evaluate(pressable('folder')), { over: null, inView: true, apart: true },
                             'the folder chooser');
            assert.equal(await page.evaluate(text('play')), 'Play', 'after the end the button plays');
            assert.deepEqual(page.errors, []);
            await page.send('Page.close').catch(() => {});
        });
    }

    await t.test('a phone upright: the key list scrolls to its Close button', async () => {
        const page = await openPage(browser, url);
        await sized(page, VIEWPORTS[1]);
        await page.press('?', 'Slash');
        const box = await page.evaluate(`(() => {
            const help = document.getElementById('help');
            const r = help.getBoundingClientRect();
            help.scrollTop = help.scrollHeight;
            return { inView: r.top >= 0 && r.bottom <= innerHeight, scrolls: help.scrollHeight > help.clientHeight };
        })()`);
        assert.equal(box.inView, true, 'the list within the view');
        assert.deepEqual(await page.evaluate(pressable('help-close')), { over: null, inView: true, apart: true });
        await page.click('#help-close');
        assert.equal(await page.evaluate('document.getElementById("help").hidden'), true);
    });

    await t.test('the play button after switching off says Play', async () => {
        const page = await openPage(browser, url);
        await page.click('#start');
        await page.waitFor('probe.facts().played > 0', PLAY_TIMEOUT_SECONDS);
        assert.equal(await page.evaluate(text('play')), 'Pause');
        await page.press('Escape');
        await page.waitFor(`${text('message')} === "Switched off."`, 30);
        assert.equal(await page.evaluate(text('play')), 'Play');
    });

    await t.test('a tap on the faded controls brings them back and pauses nothing', async () => {
        const page = await openPage(browser, url);
        await page.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 1 });
        await page.click('#start');
        await page.waitFor('probe.facts().played > 0', PLAY_TIMEOUT_SECONDS);
        await page.waitFor('document.getElementById("stage").classList.contains("idle")', 30);
        const tap = async () => {
            const point = await page.centre('#play');
            await page.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [point] });
            await page.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
            await page.evaluate('new Promise((resolve) => setTimeout(resolve, 200))');
        };
        await tap();
        assert.equal(await page.evaluate('document.getElementById("stage").classList.contains("idle")'), false);
        assert.equal(await page.evaluate(text('play')), 'Pause', 'still playing');
        await tap();
        assert.equal(await page.evaluate(text('play')), 'Play', 'the second tap pauses');
    });

    await t.test('quick frame steps are each a step, as slow ones', async () => {
        const page = await openPage(browser, url);
        await page.click('#start');
        await page.waitFor('probe.facts().played > 0', PLAY_TIMEOUT_SECONDS);
        await page.press(' ', 'Space');
        await page.waitFor('probe.facts().contextState === "suspended"', 30);
        // Runs settle: no seek has been asked for in the last half second.
        const settled = async () => {
            for (let last = -1; ;) {
                const runs = await page.evaluate('probe.runs.length');
                if (runs === last) {
                    return;
                }
                last = runs;
                await page.evaluate('new Promise((resolve) => setTimeout(resolve, 500))');
            }
        };
        for (const [key, code] of [['.', 'Period'], [',', 'Comma']]) {
            await seekBar(page, 20);
            const from = await page.evaluate('probe.canvas()');
            for (let i = 0; i < 10; i++) {
                await page.press(key, code);
            }
            await settled();
            const quick = await page.evaluate('probe.canvas()');
            await seekBar(page, 20);
            for (let i = 0; i < 10; i++) {
                const runs = await page.evaluate('probe.runs.length');
                await page.press(key, code);
                await page.waitFor(`probe.runs.length > ${runs}`, 30);
            }
            const slow = await page.evaluate('probe.canvas()');
            assert.notEqual(quick, from, `${key}: the steps moved`);
            assert.equal(firstDifference(Buffer.from(quick, 'base64'), Buffer.from(slow, 'base64')), -1,
                         `${key}: ten quick steps land where ten slow ones do`);
        }
    });

    await t.test('a link to a moment starts there, and Link copies the one in play', async () => {
        await browser.send('Browser.grantPermissions', { origin: url.slice(0, -1),
            permissions: ['clipboardReadWrite', 'clipboardSanitizedWrite'] });
        const page = await openPage(browser, url + '#t=12.5');
        await page.click('#start');
        await page.waitFor('probe.facts().played > 0', PLAY_TIMEOUT_SECONDS);
        const at = Number(await page.evaluate('document.getElementById("progress").value'));
        assert.ok(at >= 12.5 && at < 14, `played from ${at} s`);
        await page.press(' ', 'Space');
        await page.waitFor('probe.facts().contextState === "suspended"', 30);
        await seekBar(page, 42.37);
        await page.click('#copy-link');
        await page.waitFor(`${text('message')}.startsWith('Copied')`, 10);
        assert.equal(await page.evaluate('navigator.clipboard.readText()'), url + '#t=42.3');
        assert.equal(await page.evaluate('location.hash'), '#t=42.3');
    });

    await t.test('the volume and the mute are remembered', async () => {
        const page = await openPage(browser, url);
        await page.evaluate(`(() => {
            const volume = document.getElementById('volume');
            volume.value = '0.5';
            volume.dispatchEvent(new Event('input', { bubbles: true }));
            document.getElementById('mute').click();
        })()`);
        const again = await openPage(browser, url, { remembered: true });
        assert.deepEqual(await again.evaluate(`[document.getElementById('volume').value, ${text('mute')}]`),
                         ['0.5', 'Unmute']);
        await again.evaluate(`(() => { document.getElementById('mute').click(); })()`);
        const third = await openPage(browser, url, { remembered: true });
        assert.equal(await third.evaluate(text('mute')), 'Mute');
    });

    await t.test('the version and the credits are in the key list', async () => {
        const version = execFileSync(program, ['--version']).toString().split('\n')[0].trim();
        const page = await openPage(browser, url);
        await page.press('?', 'Slash');
        const about = await page.evaluate(text('about'));
        assert.ok(about.includes(await page.evaluate(text('version'))), about);
        assert.equal(await page.evaluate(text('version')), version, 'the native program\'s --version');
        assert.match(about, /MIT licence/);
    });

    await t.test('the system\'s media controls follow the run', async () => {
        const page = await openPage(browser, url);
        assert.equal(await page.evaluate('navigator.mediaSession.metadata.title'), await page.evaluate(text('title')));
        await page.click('#start');
        await page.waitFor('probe.facts().played > 0', PLAY_TIMEOUT_SECONDS);
        assert.equal(await page.evaluate('navigator.mediaSession.playbackState'), 'playing');
        await page.press(' ', 'Space');
        assert.equal(await page.evaluate('navigator.mediaSession.playbackState'), 'paused');
    });
});
