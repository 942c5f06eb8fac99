// The page's figures, measured in headless Chromium (not a test: it asserts
// nothing and its numbers depend on the machine). Each of `runs` rounds is a
// fresh browser with an empty profile, so every load is cold; printed are
// the medians:
//   - time to ready (from the start of navigation to the start button on),
//   - time from the click on it to the first picture drawn,
//   - the main thread's and the whole browser's share of one core over
//     10 s of play,
//   - over the same 10 s, the display's frames, those that brought no new
//     picture (the demo makes 70 a second, more than a display of 60 Hz
//     shows, so every frame has one due) and those with more than one
//     upload of the picture, wherever the page draws it,
//   - underruns over 10 s of play at the default lead while the page's
//     thread stalls for 150 ms every second,
// and the bytes gzipped of the served page's files and of the single file,
// and of what the served page fetched from the start of navigation to its
// first picture, each fetch counted (the test server sends no caching
// headers, so a file fetched twice crosses twice), with any file fetched
// that the list of served files misses named.
// With --sync-view the sync view's panel is shown (H) as the run starts;
// --query=TEXT opens the page with that query (--query=engine=page keeps
// its engine on the page's thread).
// With --against=PAGE.html (given once or more) each round loads, in turn,
// the shipped page as one file (zantofluxer.html) and each PAGE.html (a
// page the program exported with --export-page), each in a browser of its
// own, and the figures of every page are printed: for a long demo's page,
// the half-hour run's folder that the test build's make_long_run writes,
// exported, beside the shipped folder exported the same way:
//   build/tests/make_long_run assets LONG && build/app/zantofluxer --assets LONG --export-page long.html
//   build/app/zantofluxer --assets assets --export-page shipped.html
// With --ready-only a round ends once the first picture is drawn (no play
// figures).
//
//   node page_figures.js WEB_DIR CHROMIUM [ROUNDS] [--sync-view] [--query=TEXT] [--against=PAGE.html]...
//                        [--ready-only]
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { Browser } = require('./devtools.js');
const { serve, openPage } = require('./page_harness.js');

const [webDir, chromium, ...rest] = process.argv.slice(2);
const SYNC_VIEW = rest.includes('--sync-view');
const QUERY = (rest.find((word) => word.startsWith('--query=')) || '').slice('--query='.length);
const AGAINST = rest.filter((word) => word.startsWith('--against=')).map((word) => path.resolve(word.slice('--against='.length)));
const READY_ONLY = rest.includes('--ready-only');
const ROUNDS = Number(rest.find((word) => !word.startsWith('--'))) || 5;
const PLAY_SECONDS = 10;
const STALL_MS = 150;
const SERVED = ['index.html', 'page.css', 'page.js', 'zantofluxer.wasm', 'favicon.png'];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function median(values) {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[sorted.length >> 1];
}

// User and system time of a process and all its descendants, in seconds.
function treeCpuSeconds(rootPid) {
    const stats = [];
    for (const entry of fs.readdirSync('/proc')) {
        if (/^\d+$/.test(entry)) {
            try {
                const text = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
                const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
                stats.push({ pid: Number(entry), ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
            } catch (gone) {
                // ended meanwhile
            }
        }
    }
    const inTree = new Set([rootPid]);
    for (let grew = true; grew;) {
        grew = false;
        for (const s of stats) {
            if (!inTree.has(s.pid) && inTree.has(s.ppid)) {
                inTree.add(s.pid);
                grew = true;
            }
        }
    }
    return stats.filter((s) => inTree.has(s.pid)).reduce((sum, s) => sum + s.ticks, 0) / 100;
}

async function mainThreadSeconds(page) {
    const { metrics } = await page.send('Performance.getMetrics');
    return metrics.find((m) => m.name === 'TaskDuration').value;
}

async function round(url, server) {
    const browser = Browser.launch(chromium);
    try {
        const requestsBefore = server.requests.length;
        const page = await openPage(browser, url);
        await page.send('Performance.enable');
        const readyMs = await page.evaluate('probe.readyAt');
        await page.click('#start');
        await page.waitFor('probe.firstPictureAt !== null && probe.facts().played > 0', 60);
        const clickMs = await page.evaluate('probe.firstPictureAt - probe.startClickAt');
        const fetched = server.requests.slice(requestsBefore).filter((r) => r.status === 200)
            .map((r) => r.path.replace(/^\//, ''));
        if (READY_ONLY) {
            return { readyMs, clickMs, fetched };
        }
        if (SYNC_VIEW) {
            await page.press('h', 'KeyH');
        }

        const main0 = await mainThreadSeconds(page);
        const all0 = treeCpuSeconds(browser.child.pid);
        await page.evaluate('probe.countFrames(true)');
        await sleep(PLAY_SECONDS * 1000);
        const mainShare = (await mainThreadSeconds(page) - main0) / PLAY_SECONDS;
        const allShare = (treeCpuSeconds(browser.child.pid) - all0) / PLAY_SECONDS;
        const frames = await page.evaluate('probe.frameCounts()');
        await page.evaluate('probe.countFrames(false)');
        const missed = frames.empty / frames.frames;
        const doubled = frames.double;

        const before = (await page.evaluate('probe.facts()')).underruns;
        await page.evaluate(`window.stalls = setInterval(() => {
            const until = performance.now() + ${STALL_MS};
            while (performance.now() < until) {}
        }, 1000)`);
        await sleep(PLAY_SECONDS * 1000);
        const underruns = (await page.evaluate('probe.facts()')).underruns - before;
        return { readyMs, clickMs, mainShare, allShare, frames: frames.frames, missed, doubled, underruns, fetched };
    } finally {
        await browser.close();
    }
}

// The medians of `rounds` of the page `name`.
function report(name, rounds) {
    const pick = (key) => median(rounds.map((r) => r[key]));
    console.log(`${name}: sync view ${SYNC_VIEW ? 'shown' : 'hidden'}${QUERY ? ', query ' + QUERY : ''}`);
    console.log(`time to ready: ${pick('readyMs').toFixed(0)} ms`);
    console.log(`click to first picture: ${pick('clickMs').toFixed(1)} ms`);
    if (READY_ONLY) {
        return;
    }
    console.log(`main thread over ${PLAY_SECONDS} s of play: ${(pick('mainShare') * 100).toFixed(1)} % of a core`);
    console.log(`whole browser over ${PLAY_SECONDS} s of play: ${(pick('allShare') * 100).toFixed(1)} % of a core`);
    console.log(`display frames over ${PLAY_SECONDS} s of play: ${pick('frames')}, ` +
                `${(pick('missed') * 100).toFixed(1)} % with no new picture, ${pick('doubled')} with two uploads or more`);
    console.log(`underruns in ${PLAY_SECONDS} s with ${STALL_MS} ms stalls every second: ${pick('underruns')}`);
}

async function main() {
    // Each page given is served from a folder of its own: /against/N/.
    const also = Object.fromEntries(AGAINST.map((file, n) => [`/against/${n}/`, path.dirname(file)]));
    const server = await serve(path.resolve(webDir), also);
    const base = `http://127.0.0.1:${server.address().port}`;
    const query = QUERY ? '?' + QUERY : '';
    const pages = AGAINST.length === 0
        ? [{ name: 'index.html', url: `${base}/index.html${query}` }]
        : [{ name: 'zantofluxer.html', url: `${base}/zantofluxer.html${query}` },
           ...AGAINST.map((file, n) => ({ name: path.basename(file),
                                          url: `${base}/against/${n}/${encodeURIComponent(path.basename(file))}${query}` }))];
    const rounds = pages.map(() => []);
    for (let i = 0; i < ROUNDS; i++) {
        for (const [n, page] of pages.entries()) {
            rounds[n].push(await round(page.url, server));
            process.stderr.write(`round ${i + 1}, ${page.name}: ${JSON.stringify(rounds[n][i])}\n`);
        }
    }
    server.close();
    pages.forEach((page, n) => report(page.name, rounds[n]));
    const gz = (file) => zlib.gzipSync(fs.readFileSync(file), { level: 9 }).length;
    console.log(`gzipped, served (${SERVED.join(', ')}): ${SERVED.reduce((sum, name) => sum + gz(path.join(webDir, name)), 0)} bytes`);
    console.log(`gzipped, single file: ${gz(path.join(webDir, 'zantofluxer.html'))} bytes`);
    if (AGAINST.length === 0) {
        const fetched = rounds[0][0].fetched;
        const unlisted = [...new Set(fetched.filter((name) => !SERVED.includes(name)))];
        console.log(`gzipped, fetched before the first picture (${fetched.join(', ')}): ` +
                    `${fetched.reduce((sum, name) => sum + gz(path.join(webDir, name)), 0)} bytes` +
                    `${unlisted.length ? `; not among the served files: ${unlisted.join(', ')}` : ''}`);
    }
    for (const file of AGAINST) {
        console.log(`gzipped, ${path.basename(file)}: ${gz(file)} bytes`);
    }
}

main().catch((failure) => {
    process.stderr.write(`page_figures.js: ${failure.stack}\n`);
    process.exit(1);
});
