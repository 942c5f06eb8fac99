// The web module run headless in node, in virtual time, as the native
// program's --headless run: the report, the card's output as one stream and,
// on request, a hash of every published frame.
//
//   node headless.js MODULE.js [--stop-at SECONDS] [--report FILE] [--card-seam loop|hardware]
//
// The .wasm beside MODULE.js is read here and handed to the module: node's
// built-in fetch, which the module would otherwise use, cannot load a file
// path.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const PS_PER_SECOND = 1e12;
// The native run takes quarter seconds of virtual time at a time.
const SLICES_PS = [PS_PER_SECOND / 4];

// Runs a fresh machine to its end, or switches it off at `stopSeconds`.
// `slicesPs` are the steps of virtual time, taken in turn; `cardSeam` is
// 'loop' or 'hardware', as the native program's --card-seam. `image`, a
// packed data image, takes the built-in one's place, as an exported page's
// does.
async function runHeadless(modulePath,
    { stopSeconds = null, hashFrames = false, slicesPs = SLICES_PS, image = null, cardSeam = 'loop' } = {}) {
    const create = require(path.resolve(modulePath));
    // A module with its .wasm inlined (the single-file page's) has none beside it.
    const wasmPath = path.resolve(modulePath).replace(/\.js$/, '.wasm');
    const m = await create(fs.existsSync(wasmPath) ? { wasmBinary: fs.readFileSync(wasmPath) } : {});
    if (image !== null) {
        // The buffer first: making it may grow the memory that HEAPU8 views.
        const at = m._zf_image_buffer(image.length);
        m.HEAPU8.set(image, at);
        if (!m._zf_take_image()) {
            throw new Error(`the data image is refused: ${m.UTF8ToString(m._zf_image_fault())}`);
        }
    }
    m._zf_power_on(hashFrames ? 1 : 0, cardSeam === 'hardware' ? 1 : 0);
    const stop = stopSeconds === null ? Infinity : Math.round(stopSeconds * PS_PER_SECOND);
    const chunks = [];
    let until = 0;
    for (let i = 0; !m._zf_ended(); i++) {
        until = Math.min(stop, until + slicesPs[i % slicesPs.length]);
        m._zf_run_until(until);
        if (!m._zf_ended() && m._zf_now_ps() >= stop) {
            m._zf_switch_off();
        }
        const frames = m._zf_audio_frames();
        if (frames > 0) {
            const from = m._zf_audio_data();
            chunks.push(Buffer.from(m.HEAPU8.slice(from, from + frames * 4)));
            m._zf_audio_taken();
        }
    }
    const hashes = [];
    const count = m._zf_hash_count();
    const words = new BigUint64Array(m.HEAPU8.buffer, m._zf_hashes(), count * 3);
    for (let i = 0; i < count; i++) {
        hashes.push({ index: words[3 * i], time: words[3 * i + 1], hash: words[3 * i + 2] });
    }
    return {
        report: m.UTF8ToString(m._zf_report()),
        audioRate: m._zf_audio_rate(),
        audio: Buffer.concat(chunks),
        hashes,
    };
}

async function main(args) {
    const usage = 'usage: headless.js MODULE.js [--stop-at SECONDS] [--report FILE] [--card-seam loop|hardware]';
    let modulePath = null;
    let stopSeconds = null;
    let reportPath = null;
    let cardSeam = 'loop';
    for (let i = 0; i < args.length; i++) {
        if (args[i] === '--stop-at' && i + 1 < args.length) {
            stopSeconds = Number(args[++i]);
            if (!Number.isFinite(stopSeconds) || stopSeconds < 0) {
                throw new Error(`--stop-at: expected seconds, got "${args[i]}"`);
            }
        } else if (args[i] === '--report' && i + 1 < args.length) {
            reportPath = args[++i];
        } else if (args[i] === '--card-seam' && i + 1 < args.length) {
            cardSeam = args[++i];
            if (cardSeam !== 'loop' && cardSeam !== 'hardware') {
                throw new Error(`--card-seam: expected loop or hardware, got "${cardSeam}"`);
            }
        } else if (modulePath === null && !args[i].startsWith('--')) {
            modulePath = args[i];
        } else {
            throw new Error(usage);
        }
    }
    if (modulePath === null) {
        throw new Error(usage);
    }
    const run = await runHeadless(modulePath, { stopSeconds, cardSeam });
    if (reportPath !== null) {
        fs.writeFileSync(reportPath, run.report);
    }
}

if (require.main === module) {
    main(process.argv.slice(2)).catch((failure) => {
        process.stderr.write(`headless.js: ${failure.message}\n`);
        process.exit(2);
    });
}

module.exports = { runHeadless, PS_PER_SECOND };
