// A small client of the browser's DevTools protocol over
// --remote-debugging-pipe: the browser reads commands from its descriptor 3
// and writes answers and events to its descriptor 4, one JSON message each,
// ended by a NUL byte.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

class Browser {
    constructor(child, profile) {
        this.child = child;
        this.profile = profile;
        this.nextId = 1;
        this.waiting = new Map();
        this.listeners = [];
        this.exited = new Promise((resolve) => child.once('exit', resolve));
        let pending = Buffer.alloc(0);
        child.stdio[4].on('data', (bytes) => {
            pending = Buffer.concat([pending, bytes]);
            for (let end; (end = pending.indexOf(0)) !== -1;) {
                const message = JSON.parse(pending.subarray(0, end).toString());
                pending = pending.subarray(end + 1);
                this.receive(message);
            }
        });
        child.once('exit', (code, signal) => {
            for (const { reject, method } of this.waiting.values()) {
                reject(new Error(`${method}: the browser exited (${code ?? signal})`));
            }
            this.waiting.clear();
        });
    }

    static launch(executable, extraArgs = []) {
        const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zanto-browser-'));
        const args = [
            '--headless',
            '--remote-debugging-pipe',
            `--user-data-dir=${profile}`,
            '--no-first-run',
            '--no-default-browser-check',
            '--disable-gpu',
            '--disable-extensions',
            '--disable-background-networking',
            '--disable-background-timer-throttling',
            '--disable-renderer-backgrounding',
            '--disable-backgrounding-occluded-windows',
            '--mute-audio',
            '--window-size=1280,960',
            ...extraArgs,
        ];
        if (process.getuid && process.getuid() === 0) {
            args.push('--no-sandbox');  // the sandbox refuses to run as root
        }
        const child = spawn(executable, args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
        child.stderr.resume();  // the browser's own chatter
        return new Browser(child, profile);
    }

    receive(message) {
        if (message.id !== undefined) {
            const call = this.waiting.get(message.id);
            this.waiting.delete(message.id);
            if (!call) {
                return;
            }
            if (message.error) {
                call.reject(new Error(`${call.method}: ${message.error.message}`));
            } else {
                call.resolve(message.result);
            }
            return;
        }
        for (const listener of this.listeners) {
            listener(message);
        }
    }

    send(method, params = {}, sessionId = undefined) {
        const id = this.nextId++;
        const message = { id, method, params };
        if (sessionId) {
            message.sessionId = sessionId;
        }
        return new Promise((resolve, reject) => {
            this.waiting.set(id, { resolve, reject, method });
            this.child.stdio[3].write(JSON.stringify(message) + '\0');
        });
    }

    // A new tab, attached: its commands go through the returned page.
    async newPage() {
        const { targetId } = await this.send('Target.createTarget', { url: 'about:blank' });
        const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
        const page = new Page(this, sessionId, targetId);
        await page.send('Page.enable');
        await page.send('Runtime.enable');
        return page;
    }

    async close() {
        try {
            await Promise.race([this.send('Browser.close'), this.exited]);
        } catch (ignored) {
            // It may already be gone.
        }
        const timer = setTimeout(() => this.child.kill('SIGKILL'), 10000);
        await this.exited;
        clearTimeout(timer);
        fs.rmSync(this.profile, { recursive: true, force: true });
    }
}

class Page {
    constructor(browser, sessionId, targetId) {
        this.browser = browser;
        this.sessionId = sessionId;
        this.targetId = targetId;
        this.errors = [];
        // An expression whose value a wait that gives up tells, to say
        // what state the page was in.
        this.explain = null;
        browser.listeners.push((message) => {
            if (message.sessionId !== sessionId) {
                return;
            }
            if (message.method === 'Runtime.exceptionThrown') {
                this.errors.push(message.params.exceptionDetails.exception?.description ??
                                 message.params.exceptionDetails.text);
            }
        });
    }

    send(method, params = {}) {
        return this.browser.send(method, params, this.sessionId);
    }

    // The value of an expression in the page, awaited when it is a promise.
    async evaluate(expression) {
        const { result, exceptionDetails } = await this.send('Runtime.evaluate', {
            expression,
            awaitPromise: true,
            returnByValue: true,
        });
        if (exceptionDetails) {
            throw new Error(`${expression}: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
        }
        return result.value;
    }

    // Polls an expression until it is truthy; fails after `seconds`.
    async waitFor(expression, seconds) {
        const deadline = Date.now() + seconds * 1000;
        for (;;) {
            const value = await this.evaluate(expression);
            if (value) {
                return value;
            }
            if (Date.now() > deadline) {
                const state = this.explain ? `; the page: ${await this.evaluate(this.explain).catch(String)}` : '';
                throw new Error(`waited ${seconds} s for: ${expression}${state}` +
                                (this.errors.length ? `; page errors: ${this.errors.join('; ')}` : ''));
            }
            await new Promise((resolve) => setTimeout(resolve, 100));
        }
    }

    // Brings the tab to the front (the others become hidden).
    async activate() {
        await this.browser.send('Target.activateTarget', { targetId: this.targetId });
    }

    async open(url) {
        await this.send('Page.navigate', { url });
    }

    // Runs `source` in every document this tab opens from now on, before
    // the document's own scripts.
    async inject(source) {
        await this.send('Page.addScriptToEvaluateOnNewDocument', { source });
    }

    async centre(selector) {
        return this.evaluate(`(() => {
            const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
            return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
        })()`);
    }

    // A real click at `point`; the second of a double-click has `clickCount` 2.
    async clickAt(point, clickCount = 1) {
        for (const type of ['mousePressed', 'mouseReleased']) {
            await this.send('Input.dispatchMouseEvent', { type, x: point.x, y: point.y, button: 'left', clickCount });
        }
    }

    // A real click in the middle of the element that `selector` finds, once
    // it can take one, as a person would wait to click: shown, enabled, in
    // the same place over two of the display's frames (a layout that
    // follows a change of full screen or size comes a frame or more
    // later), and not under another element there.
    async click(selector, seconds = 10) {
        const where = `new Promise((resolve) => {
            const element = document.querySelector(${JSON.stringify(selector)});
            const box = () => {
                const r = element.getBoundingClientRect();
                return [r.left, r.top, r.width, r.height];
            };
            const before = box();
            requestAnimationFrame(() => requestAnimationFrame(() => {
                const [left, top, width, height] = box();
                const x = left + width / 2;
                const y = top + height / 2;
                const hit = document.elementFromPoint(x, y);
                resolve(width > 0 && height > 0 && !element.disabled && [left, top, width, height].every(
                    (value, i) => value === before[i]) && hit !== null && element.contains(hit) ? { x, y } : null);
            }));
        })`;
        const deadline = Date.now() + seconds * 1000;
        for (;;) {
            const point = await this.evaluate(where);
            if (point) {
                await this.clickAt(point);
                return;
            }
            if (Date.now() > deadline) {
                throw new Error(`${selector} could not be clicked in ${seconds} s: hidden, disabled, moving or covered`);
            }
            await new Promise((resolve) => setTimeout(resolve, 50));
        }
    }

    // A key pressed and let go; `repeats` more key-downs as the keyboard's
    // auto-repeat sends them while it is held.
    async press(key, code = key, { repeats = 0, shift = false } = {}) {
        const keyCodes = { Escape: 27, ' ': 32, ArrowLeft: 37, ArrowUp: 38, ArrowRight: 39, ArrowDown: 40, Home: 36 };
        const base = { key, code, windowsVirtualKeyCode: keyCodes[key] ?? 0, modifiers: shift ? 8 : 0 };
        for (let i = 0; i <= repeats; i++) {
            await this.send('Input.dispatchKeyEvent', { type: 'keyDown', ...base, autoRepeat: i > 0 });
        }
        await this.send('Input.dispatchKeyEvent', { type: 'keyUp', ...base });
    }
}

module.exports = { Browser };
