// The audio thread's part of the page, run in node with the few globals of
// an audio worklet's scope: the frames it plays, its resampling to another
// context rate, and its count of underruns.
//
//   node worklet.test.js WORKLET_JS
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const vm = require('node:vm');

const source = fs.readFileSync(process.argv[2], 'utf8');
const QUANTUM = 128;
const CARD_RATE = 38587;

// A processor as the audio thread would make it, at `contextRate`.
function makeProcessor(streamRate, contextRate) {
    const reports = [];
    let registered = null;
    class AudioWorkletProcessor {
        constructor() {
            this.port = { postMessage: (message) => reports.push(message), onmessage: null };
        }
    }
    const scope = {
        AudioWorkletProcessor,
        registerProcessor: (name, type) => { registered = { name, type }; },
        sampleRate: contextRate,
        currentTime: 0,
        Math,
        Int16Array,
    };
    vm.runInNewContext(`${source}\nzantoCardOutput();`, scope);
    assert.equal(registered.name, 'zanto-card-output');
    const processor = new registered.type({ processorOptions: { rate: streamRate } });
    return {
        reports,
        send: (message) => processor.port.onmessage({ data: message }),
        // One render quantum; what process() returned.
        renderOnce() {
            return processor.process([], [[new Float32Array(QUANTUM), new Float32Array(QUANTUM)]]);
        },
        // Runs `quanta` render quanta; returns the left and right output.
        render(quanta) {
            const left = [];
            const right = [];
            for (let q = 0; q < quanta; q++) {
                const output = [new Float32Array(QUANTUM), new Float32Array(QUANTUM)];
                assert.equal(processor.process([], [output]), true);
                left.push(...output[0]);
                right.push(...output[1]);
            }
            return { left, right };
        },
        last: () => reports[reports.length - 1],
    };
}

// A stream whose frames all differ: left rises, right falls.
function stream(frames) {
    const samples = new Int16Array(frames * 2);
    for (let i = 0; i < frames; i++) {
        samples[2 * i] = ((i * 37) % 60000) - 30000;
        samples[2 * i + 1] = 30000 - ((i * 53) % 60000);
    }
    return samples;
}

function fnv(samples, frames) {
    let hash = 0x811c9dc5;
    for (let i = 0; i < frames * 2; i++) {
        hash = Math.imul(hash ^ (samples[i] & 0xffff), 16777619);
    }
    return hash >>> 0;
}

const RATES = [
    { what: 'at the card\'s own rate, frame for frame', context: CARD_RATE },
    { what: 'resampled up to 48000 Hz', context: 48000 },
    { what: 'resampled up to 44100 Hz', context: 44100 },
    { what: 'resampled down to 22050 Hz', context: 22050 },
];

for (const rate of RATES) {
    test(`plays the stream ${rate.what}`, () => {
        const p = makeProcessor(CARD_RATE, rate.context);
        const input = stream(20000);
        p.send({ type: 'audio', samples: input.slice(0, 9000) });
        p.send({ type: 'audio', samples: input.slice(9000) });
        const quanta = 40;
        const out = p.render(quanta);
        const step = CARD_RATE / rate.context;
        for (let i = 0; i < out.left.length; i++) {
            const at = i * step;
            const frame = Math.floor(at);
            const fraction = at - frame;
            const expect = (channel) => {
                const a = input[2 * frame + channel];
                const b = fraction === 0 ? a : input[2 * (frame + 1) + channel];
                return Math.fround((a + (b - a) * fraction) / 32768);
            };
            assert.ok(Math.abs(out.left[i] - expect(0)) < 1e-6, `left sample ${i}: ${out.left[i]} against ${expect(0)}`);
            assert.ok(Math.abs(out.right[i] - expect(1)) < 1e-6, `right sample ${i}`);
        }
        // Every frame up to where playing stands counts as played, none twice.
        const played = Math.floor(quanta * QUANTUM * step + 1e-9);
        assert.equal(p.last().frames, played);
        assert.equal(p.last().hash, fnv(input, played));
        assert.equal(p.last().underruns, 0);
    });
}

// Whatever the context's rate, an ended stream is played to its last frame
// and then reported drained, once; lengths chosen so that resampling ends
// between two frames.
for (const rate of RATES) {
    for (const frames of [1, 2, 1001, 20000]) {
        test(`drains a stream of ${frames} frames ${rate.what}`, () => {
            const p = makeProcessor(CARD_RATE, rate.context);
            const input = stream(frames);
            p.send({ type: 'audio', samples: input });
            p.send({ type: 'end' });
            const needed = Math.ceil(frames * rate.context / CARD_RATE / QUANTUM) + 1;
            let quanta = 0;
            while (!p.reports.some((r) => r.type === 'drained')) {
                assert.ok(quanta++ <= needed, `not drained after ${quanta} quanta`);
                p.render(1);
            }
            const drained = p.last();
            assert.equal(drained.type, 'drained');
            assert.equal(drained.frames, frames, 'every frame played');
            assert.equal(drained.hash, fnv(input, frames));
            assert.equal(drained.underruns, 0);
            p.render(4);
            assert.equal(p.reports.filter((r) => r.type === 'drained').length, 1, 'drained once');
        });
    }
}

test('counts underruns only once the sound has begun and until it ends', () => {
    const p = makeProcessor(CARD_RATE, CARD_RATE);
    const silent = p.render(8);
    assert.ok(silent.left.every((v) => v === 0), 'silence before the first frames');
    assert.equal(p.last().underruns, 0, 'waiting for the first frames is no underrun');

    const input = stream(3 * QUANTUM + 50);
    p.send({ type: 'audio', samples: input });
    const played = p.render(4);  // one quantum more than there is sound for
    assert.equal(played.left[3 * QUANTUM + 49], input[2 * (3 * QUANTUM + 49)] / 32768);
    assert.ok(played.left.slice(3 * QUANTUM + 50).every((v) => v === 0), 'silence where the sound ran out');
    assert.equal(p.last().underruns, 1);

    p.send({ type: 'end' });
    p.render(4);
    assert.equal(p.last().type, 'drained');
    assert.equal(p.last().frames, 3 * QUANTUM + 50);
    assert.equal(p.last().underruns, 1, 'an ended stream has no underruns');
    assert.equal(p.reports.filter((r) => r.type === 'drained').length, 1, 'drained once');
});

test('refuses sound that does not fit in its ring, and says so', () => {
    const p = makeProcessor(CARD_RATE, CARD_RATE);
    const big = stream(1 << 18);
    p.send({ type: 'audio', samples: big });
    p.send({ type: 'audio', samples: big });
    p.send({ type: 'audio', samples: stream(1) });
    p.render(4);
    assert.equal(p.last().overflows, 1);
    assert.equal(p.last().frames, 4 * QUANTUM);
    assert.equal(p.last().hash, fnv(big, 4 * QUANTUM));
});

test('ends when told to stop, mid-stream or after draining', () => {
    for (const drainFirst of [false, true]) {
        const p = makeProcessor(CARD_RATE, 48000);
        p.send({ type: 'audio', samples: stream(1000) });
        if (drainFirst) {
            p.send({ type: 'end' });
            p.render(12);
            assert.equal(p.last().type, 'drained');
        } else {
            p.render(2);
        }
        const reports = p.reports.length;
        p.send({ type: 'stop' });
        assert.equal(p.renderOnce(), false, 'a stopped processor asks to be let go');
        assert.equal(p.reports.length, reports, 'and reports nothing more');
    }
});

// The engine's own port, handed over through the node's: the sound comes
// through it, and what was played is told on both, so that the engine paces
// virtual time by it without a round trip through the page's thread.
test('takes the sound through the port handed over and reports on both', () => {
    const p = makeProcessor(CARD_RATE, CARD_RATE);
    const engineSide = [];
    const port = { postMessage: (message) => engineSide.push(message), onmessage: null, closed: false,
                   close() { this.closed = true; } };
    p.send({ type: 'port', port });
    assert.equal(typeof port.onmessage, 'function', 'the worklet listens on the port handed over');
    const input = stream(6 * QUANTUM);
    port.onmessage({ data: { type: 'audio', samples: input } });
    port.onmessage({ data: { type: 'end' } });
    p.render(8);
    const drained = engineSide.filter((r) => r.type === 'drained');
    assert.equal(drained.length, 1, 'the engine is told of the end');
    assert.equal(drained[0].frames, 6 * QUANTUM);
    assert.equal(drained[0].hash, fnv(input, 6 * QUANTUM));
    assert.ok(engineSide.some((r) => r.type === 'heard' && r.frames === 4 * QUANTUM), 'and of the frames heard');
    // The page hears of the end too, and of every fourth report before it.
    const heard = engineSide.filter((r) => r.type === 'heard');
    assert.deepEqual(p.reports, [...heard.filter((r, i) => i % 4 === 3), ...drained]);
    p.send({ type: 'stop' });
    assert.equal(port.closed, true, 'a stopped worklet lets go of the port');
});

// The node is made for the rate the page knew; the engine tells the rate of
// the run's own image before its sound, and the worklet plays at that one.
test('plays at the rate the engine tells through its port', () => {
    const p = makeProcessor(44100, 48000);
    const port = { postMessage: () => {}, onmessage: null, close() {} };
    p.send({ type: 'port', port });
    port.onmessage({ data: { type: 'rate', rate: CARD_RATE } });
    port.onmessage({ data: { type: 'audio', samples: stream(20000) } });
    p.render(16);
    assert.equal(p.last().frames, Math.floor(16 * QUANTUM * CARD_RATE / 48000 + 1e-9));
});
