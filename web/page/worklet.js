// The sound card's output on the browser's audio thread. The page never
// calls this function: it sends its source to the audio thread as a module
// of its own (an audio worklet loads only from a URL, and a page opened from
// a file can give it only a data: URL).
//
// The stream arrives as interleaved left, right 16-bit frames at the card's
// rate and waits in a ring: from the page's engine, through a port the page
// hands over first (so that the sound goes from the engine's worker
// straight to the audio thread), or through the node's own port. Where the audio context runs at
// another rate, the output is resampled by linear interpolation between
// neighbouring frames, so that no frame is dropped or repeated. Every few
// render quanta the thread tells the page how many frames have been played,
// how many quanta found the ring empty, and a hash of what was played, on
// both ports (the engine paces virtual time by it). Told
// to stop, it ends, so that the runs a page leaves behind (every seek makes
// a fresh one) do not go on taking the audio thread's time.
function zantoCardOutput() {
    const RING_FRAMES = 1 << 19;  // 13.6 s at the card's rate
    const REPORT_QUANTA = 4;
    // With the engine's port handed over, the page's own port (which only
    // shows the time and hears the end) is told less often.
    const PAGE_REPORT_EVERY = 4;
    const SCALE = 1 / 32768;

    class CardOutput extends AudioWorkletProcessor {
        constructor(options) {
            super();
            this.ring = new Int16Array(RING_FRAMES * 2);
            this.written = 0;    // frames received
            this.position = 0;   // frames played, with the fraction between two
            this.step = options.processorOptions.rate / sampleRate;
            this.started = false; // the first frames have come
            this.ended = false;   // no more frames will come
            this.drained = false;
            this.stopped = false; // taken off the graph: the thread may let it go
            this.underruns = 0;
            this.overflows = 0;
            this.hashed = 0;     // frames taken into the hash
            this.hash = 0x811c9dc5;
            this.quanta = 0;
            this.feed = null;    // the engine's port, once handed over
            this.reports = 0;    // reports of frames heard to it
            this.port.onmessage = (event) => this.receive(event.data);
        }

        receive(message) {
            if (message.type === 'rate') {
                this.step = message.rate / sampleRate;  // the stream's rate, from the engine
            } else if (message.type === 'port') {
                this.feed = message.port;
                this.feed.onmessage = (event) => this.receive(event.data);
            } else if (message.type === 'audio') {
                const samples = message.samples;
                const frames = samples.length >> 1;
                if (this.written + frames - Math.floor(this.position) > RING_FRAMES) {
                    this.overflows++;
                    return;
                }
                for (let i = 0; i < frames; i++) {
                    const at = ((this.written + i) & (RING_FRAMES - 1)) * 2;
                    this.ring[at] = samples[2 * i];
                    this.ring[at + 1] = samples[2 * i + 1];
                }
                this.written += frames;
                this.started = true;
            } else if (message.type === 'end') {
                this.ended = true;
            } else if (message.type === 'stop') {
                this.stopped = true;
                if (this.feed) {
                    this.feed.close();
                }
            }
        }

        sample(frame, channel) {
            return this.ring[(frame & (RING_FRAMES - 1)) * 2 + channel];
        }

        process(inputs, outputs) {
            if (this.stopped) {
                return false;
            }
            const output = outputs[0];
            const left = output[0];
            const right = output.length > 1 ? output[1] : null;
            let i = 0;
            for (; i < left.length; i++) {
                const frame = Math.floor(this.position);
                let fraction = this.position - frame;
                if (fraction !== 0 && frame + 1 >= this.written && this.ended && frame < this.written) {
                    // The stream's last frame has no neighbour to lead to:
                    // it is played as it is, so that playing passes it.
                    fraction = 0;
                }
                const needed = fraction === 0 ? frame : frame + 1;
                if (needed >= this.written) {
                    if (this.started && !this.ended) {
                        this.underruns++;
                    }
                    break;
                }
                let l = this.sample(frame, 0);
                let r = this.sample(frame, 1);
                if (fraction !== 0) {
                    l += (this.sample(frame + 1, 0) - l) * fraction;
                    r += (this.sample(frame + 1, 1) - r) * fraction;
                }
                left[i] = l * SCALE;
                if (right) {
                    right[i] = r * SCALE;
                }
                this.position += this.step;
            }
            for (; i < left.length; i++) {
                left[i] = 0;
                if (right) {
                    right[i] = 0;
                }
            }
            this.take_into_hash(Math.min(Math.floor(this.position), this.written));
            if (this.ended && !this.drained && Math.floor(this.position) >= this.written) {
                this.drained = true;
                this.report('drained');
            } else if (++this.quanta % REPORT_QUANTA === 0) {
                this.report('heard');
            }
            return true;
        }

        // FNV-1a (32 bits) over the 16-bit values of the frames played, in order.
        take_into_hash(frames) {
            let hash = this.hash;
            for (; this.hashed < frames; this.hashed++) {
                hash = Math.imul(hash ^ (this.sample(this.hashed, 0) & 0xffff), 16777619);
                hash = Math.imul(hash ^ (this.sample(this.hashed, 1) & 0xffff), 16777619);
            }
            this.hash = hash >>> 0;
        }

        report(type) {
            const report = {
                type,
                frames: this.hashed,
                at: currentTime,
                underruns: this.underruns,
                overflows: this.overflows,
                hash: this.hash,
            };
            if (this.feed) {
                this.feed.postMessage(report);
            }
            if (!this.feed || type !== 'heard' || ++this.reports % PAGE_REPORT_EVERY === 0) {
                this.port.postMessage(report);
            }
        }
    }

    registerProcessor('zanto-card-output', CardOutput);
}
