// What the page's tests in headless Chromium share: a small server on
// 127.0.0.1 that logs every request, the native run to compare against,
// and the probe put into the page before its own scripts run, which watches
// it from outside (the page itself has no test hook): the audio contexts
// and worklet nodes it makes, what the audio thread reports, the sound
// handed to it, and when the page became ready and first drew.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const png = require('../../web/node/png.js');
const wav = require('./wav.js');

const CONTENT_TYPES = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.wasm': 'application/wasm',
    '.png': 'image/png',
    '.webm': 'video/webm',
};

// A page with nothing on it, on the same origin: the window's names without the page's.
const BLANK_PATH = '/blank-for-comparison.html';

// Serves `dir`, and a blank page at BLANK_PATH; `server.requests` lists
// { path, status } of every other request. With `also` ({ '/PREFIX/': DIR }),
// what lies under each prefix comes from its folder.
function serve(dir, also = {}) {
    const requests = [];
    const server = http.createServer((request, response) => {
        let name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
        if (name === BLANK_PATH) {
            response.writeHead(200, { 'Content-Type': CONTENT_TYPES['.html'] }).end('<!DOCTYPE html><title>blank</title><link rel="icon" href="data:,">');
            return;
        }
        const prefix = Object.keys(also).find((p) => name.startsWith(p));
        const top = prefix === undefined ? dir : also[prefix];
        if (prefix !== undefined) {
            name = name.slice(prefix.length - 1);
        }
        const file = path.join(top, name === '/' ? 'index.html' : path.normalize(name).replace(/^[/\\]+/, ''));
        if (!file.startsWith(top) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
            requests.push({ path: name, status: 404 });
            response.writeHead(404).end();
            return;
        }
        requests.push({ path: name, status: 200 });
        response.writeHead(200, { 'Content-Type': CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream' });
        fs.createReadStream(file).pipe(response);
    });
    server.requests = requests;
    return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The native run: a screenshot at each of `moments` ({ name, seconds }) and
// the WAV of the whole run.
function nativeRun(program, workDir, moments) {
    const dir = path.join(workDir, 'native');
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir, { recursive: true });
    const args = ['--headless', '--wav', path.join(dir, 'run.wav')];
    for (const m of moments) {
        args.push('--screenshot', `${m.seconds}:${path.join(dir, m.name + '.png')}`);
    }
    execFileSync(program, args, { stdio: ['ignore', 'ignore', 'inherit'] });
    const shots = {};
    for (const m of moments) {
        shots[m.name] = png.readIndexedAsRgba(fs.readFileSync(path.join(dir, m.name + '.png')));
    }
    return { shots, sound: wav.read(fs.readFileSync(path.join(dir, 'run.wav'))) };
}

// The hash the audio thread keeps of what it played (FNV-1a, 32 bits, over
// the 16-bit values in order), of `frames` frames of `data` from `first`.
function playedHash(data, frames, first = 0) {
    let hash = 0x811c9dc5;
    for (let i = first * 2; i < (first + frames) * 2; i++) {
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

// Runs in the page before its scripts: `window.probe`.
function probeSource() {
    const probe = {
        contexts: [],
        gains: [],
        runs: [],
        record: false,
        readyAt: null,
        startClickAt: null,
        firstPictureAt: null,
        webkitRequests: 0,
    };
    Object.defineProperty(window, 'probe', { value: probe });
    if (window.AudioContext) {
        const Base = window.AudioContext;
        window.AudioContext = class extends Base {
            constructor(...args) {
                super(...args);
                probe.contexts.push(this);
            }
            createGain() {
                const gain = super.createGain();
                probe.gains.push(gain);
                return gain;
            }
        };
    }
    if (window.AudioWorkletNode) {
        const Base = window.AudioWorkletNode;
        window.AudioWorkletNode = class extends Base {
            constructor(...args) {
                super(...args);
                const run = { report: null, drained: 0, posted: 0, chunks: [], madeAt: performance.now() };
                probe.runs.push(run);
                this.port.addEventListener('message', (event) => {
                    // A node off the graph may go on reporting: the drained
                    // report stays the last word.
                    if (run.drained === 0) {
                        run.report = event.data;
                    }
                    run.drained += event.data.type === 'drained' ? 1 : 0;
                });
                const post = this.port.postMessage.bind(this.port);
                this.port.postMessage = (message, transfer) => {
                    if (message.type === 'audio') {
                        run.posted += message.samples.length / 2;
                        if (probe.record) {
                            run.chunks.push(message.samples.slice());
                        }
                    }
                    post(message, transfer);
                };
            }
        };
    }
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (...args) {
        if (probe.startClickAt !== null && probe.firstPictureAt === null) {
            probe.firstPictureAt = performance.now();
        }
        return put.apply(this, args);
    };
    document.addEventListener('pointerdown', (event) => {
        if (event.target.id === 'start') {
            probe.startClickAt = performance.now();
        }
    }, true);
    document.addEventListener('DOMContentLoaded', () => {
        const start = document.getElementById('start');
        new MutationObserver(() => {
            if (probe.readyAt === null && !start.disabled) {
                probe.readyAt = performance.now();
            }
        }).observe(start, { attributes: true });
    });
    // The facts of the latest run (or of the one `back` before it); zeros before the first.
    probe.facts = (back = 0) => {
        const run = probe.runs[probe.runs.length - 1 - back] || { drained: 0, posted: 0, madeAt: performance.now() };
        const report = run.report || { frames: 0, underruns: 0, overflows: 0, hash: 0x811c9dc5, type: 'none' };
        const context = probe.contexts[probe.contexts.length - 1] || { sampleRate: 0, state: 'none' };
        return {
            type: report.type,
            drained: run.drained,
            played: report.frames,
            underruns: report.underruns,
            overflows: report.overflows,
            hash: report.hash,
            posted: run.posted,
            contextRate: context.sampleRate,
            contextState: context.state,
            seconds: (performance.now() - run.madeAt) / 1000,
            runs: probe.runs.length,
        };
    };
    // The first `frames` frames handed to the latest run's worklet, base64.
    probe.recorded = (frames) => {
        const run = probe.runs[probe.runs.length - 1];
        const out = new Int16Array(frames * 2);
        let filled = 0;
        for (const chunk of run.chunks) {
            const take = Math.min(chunk.length, out.length - filled);
            out.set(chunk.subarray(0, take), filled);
            filled += take;
        }
        return probe.base64(new Uint8Array(out.buffer, 0, filled * 2));
    };
    // The pixels of the canvas `id` (the picture's, or the sync view's panel), base64.
    probe.canvas = (id = 'screen') => {
        const canvas = document.getElementById(id);
        return probe.base64(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data);
    };
    // Where the element `id` is in the view, in CSS pixels; null when it is not shown.
    probe.box = (id) => {
        const element = document.getElementById(id);
        if (element.hidden || element.getClientRects().length === 0) {
            return null;
        }
        const { left, top, width, height } = element.getBoundingClientRect();
        return { left, top, width, height, viewWidth: innerWidth, viewHeight: innerHeight };
    };
    probe.base64 = (bytes) => {
        let text = '';
        for (let i = 0; i < bytes.length; i += 0x8000) {
            text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        }
        return btoa(text);
    };
}

// A new tab with the probe and `before` (a script's source) in it, opened at
// `url`; waits until the page is ready, unless `ready` is false.
async function openPage(browser, url, { before = '', ready = true, remembered = false } = {}) {
    const page = await browser.newPage();
    // Each page starts from what the page remembers of no earlier visit
    // (the volume, the mute), unless the test looks at what it remembers.
    const forget = remembered ? '' : 'try { localStorage.clear(); } catch (none) {}\n';
    await page.inject(`${forget}(${probeSource.toString()})();\n${before}`);
    await page.open(url);
    if (ready) {
        await page.waitFor('window.probe && probe.readyAt !== null', 60);
    }
    return page;
}

const text = (id) => `document.getElementById(${JSON.stringify(id)}).textContent`;

// Seeks through the progress bar, as a click or a drag there does, and waits
// for the fresh run.
async function seekBar(page, seconds) {
    const runs = await page.evaluate('probe.runs.length');
    await page.evaluate(`(() => {
        const bar = document.getElementById('progress');
        bar.value = ${JSON.stringify(String(seconds))};
        bar.dispatchEvent(new Event('input', { bubbles: true }));
    })()`);
    await page.waitFor(`probe.runs.length > ${runs}`, 30);
}

// Checks a live run of a folder against that folder's native run: its sound
// so far is the WAV's beginning, and once paused, the picture after a seek
// to each of `moments` (seconds) is the native screenshot `shots[i]`.
async function checkAgainstNative(t, tab, sound, moments, shots) {
    const facts = await tab.evaluate('probe.facts()');
    t.diagnostic(`live run: ${JSON.stringify(facts)}`);
    assert.equal(facts.underruns, 0);
    assert.equal(facts.hash, playedHash(sound.data, facts.played), 'the sound played');

    await tab.press(' ', 'Space');
    await tab.waitFor('probe.facts().contextState === "suspended"', 30);
    for (let i = 0; i < moments.length; i++) {
        await seekBar(tab, moments[i]);
        const pixels = Buffer.from(await tab.evaluate('probe.canvas()'), 'base64');
        const at = firstDifference(pixels, shots[i]);
        assert.equal(at, -1, `${moments[i]} s: first difference at byte ${at}`);
    }
}

module.exports = { BLANK_PATH, serve, nativeRun, playedHash, firstDifference, openPage, text, seekBar,
                   checkAgainstNative };
