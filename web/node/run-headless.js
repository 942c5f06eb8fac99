// Runs the web build's module in node from power-on to the demo's end in
// virtual time, as the native headless run does, and writes what came out:
//   node run-headless.js MODULE_DIR REPORT.json FRAMES.txt AUDIO.raw
// FRAMES.txt has one line per published frame: index, time in ps, hash.
// AUDIO.raw is the card's stream as 16-bit little-endian stereo frames.
// Prints the run's host time on stdout.
'use strict';
const fs = require('fs');
const path = require('path');

const SLICE_PS = 250e9;  // a quarter of a second of virtual time per call

async function main() {
    const [dir, reportFile, framesFile, audioFile] = process.argv.slice(2);
    if (!audioFile) {
        console.error('usage: run-headless.js MODULE_DIR REPORT.json FRAMES.txt AUDIO.raw');
        process.exit(2);
    }
    const createZantofluxer = require(path.resolve(dir, 'zantofluxer.js'));
    const zf = await createZantofluxer({wasmBinary: fs.readFileSync(path.join(dir, 'zantofluxer.wasm'))});

    const started = process.hrtime.bigint();
    zf._zf_power_on(1, 0);
    const chunks = [];
    let target = 0;
    while (!zf._zf_ended()) {
        target += SLICE_PS;
        zf._zf_run_until(target);
        const frames = zf._zf_audio_frames();
        if (frames > 0) {
            const at = zf._zf_audio_data();
            chunks.push(Buffer.from(zf.HEAPU8.slice(at, at + frames * 4)));
            zf._zf_audio_taken();
        }
    }
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;

    fs.writeFileSync(reportFile, zf.UTF8ToString(zf._zf_report()));
    const count = zf._zf_hash_count();
    const words = new BigUint64Array(zf.HEAPU8.buffer, zf._zf_hashes(), count * 3);
    const lines = [];
    for (let i = 0; i < count; ++i) {
        lines.push(`${words[i * 3]} ${words[i * 3 + 1]} ${words[i * 3 + 2].toString(16).padStart(16, '0')}`);
    }
    fs.writeFileSync(framesFile, lines.join('\n') + '\n');
    fs.writeFileSync(audioFile, Buffer.concat(chunks));
    console.log(`run: ${seconds.toFixed(3)} s host time, ${count} frames, rate ${zf._zf_audio_rate()} Hz`);
}

main().catch((e) => {
    console.error(`run-headless: ${e && e.stack ? e.stack : e}`);
    process.exit(1);
});
