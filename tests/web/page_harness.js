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

// Runs in the page's engine's worker before the worker's own script, put
// there by the page's probe, which starts every worker through a script of
// its own: it sees what the engine draws and hands the audio thread, and
// tells the page's probe over the worker's own channel (in messages of the
// probe's own, which the page leaves alone).
function workerProbeSource(options) {
    const tell = (message) => self.postMessage({ zantoProbe: message });
    let begins = 0;          // runs the engine was asked to begin
    let firstPut = 0;        // the run whose first picture was told
    const canvases = new Map();  // 'screen', 'panel': the context drawing on it
    self.addEventListener('message', (event) => {
        const data = event.data || {};
        if (data.type === 'begin') {
            begins++;
        } else if (data.zantoProbe) {
            answer(data.zantoProbe);
        }
    });
    const name = (canvas) => (canvas.width === 320 && canvas.height === 200 ? 'screen' : 'panel');
    const getContext = OffscreenCanvas.prototype.getContext;
    OffscreenCanvas.prototype.getContext = function (...args) {
        const context = getContext.apply(this, args);
        canvases.set(name(this), context);
        return context;
    };
    // Uploads of the picture between two of the display's frames, counted when asked.
    let counting = false;
    let uploads = 0;
    const frames = { frames: 0, empty: 0, double: 0 };
    const put = OffscreenCanvasRenderingContext2D.prototype.putImageData;
    OffscreenCanvasRenderingContext2D.prototype.putImageData = function (...args) {
        if (name(this.canvas) === 'screen') {
            uploads++;
            if (firstPut < begins) {
                firstPut = begins;
                tell({ kind: 'put', at: performance.timeOrigin + performance.now() });
            }
        }
        return put.apply(this, args);
    };
    const countFrame = () => {
        if (!counting) {
            return;
        }
        frames.frames++;
        frames.empty += uploads === 0 ? 1 : 0;
        frames.double += uploads > 1 ? 1 : 0;
        uploads = 0;
        requestAnimationFrame(countFrame);
    };
    const postMessage = MessagePort.prototype.postMessage;
    MessagePort.prototype.postMessage = function (message, ...rest) {
        if (message && message.type === 'audio') {
            tell({ kind: 'posted', run: begins, frames: message.samples.length / 2,
                   chunk: options.record ? message.samples.slice() : null });
        }
        return postMessage.call(this, message, ...rest);
    };
    const later = (frames) => new Promise((resolve) => {
        const next = (left) => (left === 0 ? resolve() : requestAnimationFrame(() => next(left - 1)));
        next(frames);
    });
    async function answer(question) {
        if (question.kind === 'canvas') {
            // Once the run asked for has begun, and its picture had frames to come.
            while (begins < question.begins) {
                await later(1);
            }
            await later(3);
            const context = canvases.get(question.id);
            const { width, height } = context.canvas;
            const pixels = context.getImageData(0, 0, width, height).data;
            tell({ kind: 'canvas', id: question.id, ask: question.ask, pixels });
        } else if (question.kind === 'count') {
            counting = question.on;
            uploads = 0;
            Object.assign(frames, { frames: 0, empty: 0, double: 0 });
            if (counting) {
                requestAnimationFrame(countFrame);
            }
        } else if (question.kind === 'frames') {
            tell({ kind: 'frames', ask: question.ask, frames: { ...frames } });
        }
    }
}

// Runs in the page before its scripts: `window.probe`.
function probeSource() {
    const probe = {
        contexts: [],
        gains: [],
        runs: [],
        record: false,
        holdLength: false,
        readyAt: null,
        startClickAt: null,
        firstPictureAt: null,
        webkitRequests: 0,
        workers: [],
        begins: 0,   // runs the page asked its engine to begin
    };
    Object.defineProperty(window, 'probe', { value: probe });
    const WORKER_PROBE = '%WORKER_PROBE%';
    // Answers of the worker's probe, by question.
    const waiting = new Map();
    let asked = 0;
    const ask = (worker, question) => new Promise((resolve) => {
        const number = ++asked;
        waiting.set(number, resolve);
        worker.postMessage({ zantoProbe: { ...question, ask: number } });
    });
    const pictureShown = (at) => {
        if (probe.startClickAt !== null && probe.firstPictureAt === null) {
            probe.firstPictureAt = at;
        }
    };
    // The sound handed to the audio thread for run `number` (from 1).
    const posted = (number, samples, chunk) => {
        const run = probe.runs[number - 1];
        if (run) {
            run.posted += samples / 2;
            if (probe.record && chunk) {
                run.chunks.push(chunk);
            }
        }
    };
    if (window.Worker) {
        const Base = window.Worker;
        window.Worker = class extends Base {
            constructor(url, options) {
                // The worker's own script after the probe's, in one script: a
                // page opened from a file may not import one blob from another.
                const request = new XMLHttpRequest();
                request.open('GET', String(url), false);
                request.send();
                const source = `(${WORKER_PROBE})(${JSON.stringify({ record: probe.record })});\n` +
                               request.responseText;
                super(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })), options);
                probe.workers.push(this);
                // With `probe.holdLength`, the engine's word on the run's
                // length never reaches the page, which plays on without it.
                this.addEventListener('message', (event) => {
                    if (probe.holdLength && event.data && event.data.type === 'length') {
                        event.stopImmediatePropagation();
                    }
                });
                this.addEventListener('message', (event) => {
                    const told = event.data && event.data.zantoProbe;
                    if (!told) {
                        return;
                    }
                    if (told.kind === 'posted') {
                        posted(told.run, told.frames * 2, told.chunk);
                    } else if (told.kind === 'put') {
                        pictureShown(told.at - performance.timeOrigin);
                    } else if (waiting.has(told.ask)) {
                        waiting.get(told.ask)(told);
                        waiting.delete(told.ask);
                    }
                });
            }
            postMessage(message, ...rest) {
                probe.begins += message && message.type === 'begin' ? 1 : 0;
                return super.postMessage(message, ...rest);
            }
        };
    }
    // On the page's own thread: the sound handed on through any port (the
    // worklet node's, or one of the engine's on this thread), and the runs begun.
    const portPost = MessagePort.prototype.postMessage;
    MessagePort.prototype.postMessage = function (message, ...rest) {
        if (message && message.type === 'audio') {
            posted(probe.runs.length, message.samples.length, probe.record ? message.samples.slice() : null);
        } else if (message && message.type === 'begin') {
            probe.begins++;
        }
        return portPost.call(this, message, ...rest);
    };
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
            }
        };
    }
    // Uploads of the picture on this thread, and between two of the
    // display's frames, counted when asked.
    let counting = false;
    let uploads = 0;
    const frames = { frames: 0, empty: 0, double: 0 };
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (...args) {
        if (this.canvas.id === 'screen') {
            pictureShown(performance.now());
            uploads++;
        }
        return put.apply(this, args);
    };
    const countFrame = () => {
        if (counting) {
            frames.frames++;
            frames.empty += uploads === 0 ? 1 : 0;
            frames.double += uploads > 1 ? 1 : 0;
            uploads = 0;
            requestAnimationFrame(countFrame);
        }
    };
    const laterFrames = (n) => new Promise((resolve) => {
        const next = (left) => (left === 0 ? resolve() : requestAnimationFrame(() => next(left - 1)));
        next(n);
    });
    // Counts, from now on, the display's frames, those without an upload of
    // the picture, and those with two or more, wherever the picture is drawn.
    // (A loop of animation frames of its own on this thread would cost this
    // thread a frame's work each time: with a worker drawing, only the
    // worker counts.)
    probe.countFrames = (on) => {
        counting = on && probe.workers.length === 0;
        uploads = 0;
        Object.assign(frames, { frames: 0, empty: 0, double: 0 });
        if (counting) {
            requestAnimationFrame(countFrame);
        }
        for (const worker of probe.workers) {
            worker.postMessage({ zantoProbe: { kind: 'count', on } });
        }
    };
    probe.frameCounts = async () => {
        const counts = [{ ...frames }];
        for (const worker of probe.workers) {
            counts.push((await ask(worker, { kind: 'frames' })).frames);
        }
        // The thread that draws the picture: the one whose frames had uploads.
        return counts.reduce((a, b) => (b.frames - b.empty > a.frames - a.empty ? b : a));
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
    // The pixels of the canvas `id` (the picture's, or the sync view's
    // panel), base64, once the run last begun has had frames to draw in:
    // read on this thread, or asked of the worker drawing on it.
    probe.canvas = async (id = 'screen') => {
        const canvas = document.getElementById(id);
        let context = null;
        try {
            context = canvas.getContext('2d');
        } catch (transferred) {
            // drawn by a worker
        }
        if (context) {
            await laterFrames(3);
            return probe.base64(context.getImageData(0, 0, canvas.width, canvas.height).data);
        }
        const worker = probe.workers[probe.workers.length - 1];
        return probe.base64((await ask(worker, { kind: 'canvas', id, begins: probe.begins })).pixels);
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
    const probe = probeSource.toString().replace("'%WORKER_PROBE%'", workerProbeSource.toString());
    await page.inject(`${forget}(${probe})();\n${before}`);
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
    // The bar reaches the run's end once the page has learnt how long the
    // run lasts (in the background, after the page is ready).
    await page.waitFor('Number(document.getElementById("progress").max) > 1', 30);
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
