// What the page's tests of a maker's own asset folder share: the native
// program's word on a folder (its checks' lines, its screenshot at a
// moment), the faults and warnings the page lists, the picture on its
// canvas, a folder dropped on it or chosen with its picker, and an edit a
// maker makes (a palette saved anew).
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const png = require('../../web/node/png.js');

// The native --check-assets of `name` in `dir`: its status, its faults and
// its warnings, one line each.
function nativeCheck(program, dir, name) {
    const check = spawnSync(program, ['--check-assets', name], { cwd: dir, encoding: 'utf8' });
    const warning = 'zantofluxer: warning: ';
    return {
        status: check.status,
        faults: check.status === 0 ? [] : check.stdout.trim().split('\n'),
        warnings: check.stderr.split('\n').filter((line) => line.startsWith(warning))
            .map((line) => line.slice(warning.length)),
    };
}

// The native screenshot of `folder` at `seconds`, written to `file`, as
// RGBA (of the indexed picture, or at `size` as the program scales it).
function nativePicture(program, folder, seconds, file, size = null) {
    execFileSync(program, ['--assets', folder, '--headless', '--stop-at', String(seconds + 1),
                           ...(size ? ['--screenshot-size', size] : []), '--screenshot', `${seconds}:${file}`],
                 { stdio: ['ignore', 'ignore', 'inherit'] });
    const bytes = fs.readFileSync(file);
    return size ? png.readRgbAsRgba(bytes).rgba : png.readIndexedAsRgba(bytes).rgba;
}

// A palette's colours turned inside out: every picture of the run changes.
// Returns the file's name in the folder.
const PALETTE = 'palettes/source.pal';
function invertPalette(folder) {
    const file = path.join(folder, PALETTE);
    fs.writeFileSync(file, Buffer.from(fs.readFileSync(file).map((v) => 63 - v)));
    return PALETTE;
}

// Drags `folder` from outside the browser and lets it go on the picture.
async function drop(tab, folder) {
    const point = await tab.centre('#screen');
    const data = { items: [], files: [path.resolve(folder)], dragOperationsMask: 1 };
    for (const type of ['dragEnter', 'dragOver', 'drop']) {
        await tab.send('Input.dispatchDragEvent', { type, x: point.x, y: point.y, data });
    }
}

// Hands `folder` to the page's folder picker, as choosing it does.
async function choose(tab, folder) {
    const { root } = await tab.send('DOM.getDocument');
    const { nodeId } = await tab.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#folder' });
    await tab.send('DOM.setFileInputFiles', { nodeId, files: [path.resolve(folder)] });
}

const canvasPixels = async (tab) => Buffer.from(await tab.evaluate('probe.canvas()'), 'base64');
const listedFaults = 'Array.from(document.querySelectorAll("#fault-list li"), (item) => item.textContent)';
const listedWarnings = 'Array.from(document.querySelectorAll("#warning-list li"), (item) => item.textContent)';

module.exports = { nativeCheck, nativePicture, invertPalette, drop, choose, canvasPixels, listedFaults,
                   listedWarnings };
