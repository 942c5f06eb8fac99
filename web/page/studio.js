// The page's studio: saves of the folder at hand made by the studio's
// module (an instance of its own beside the one that plays), each the bytes
// the native program writes, and a video made with the browser's own
// encoders (WebCodecs) and the bundled muxer. The build wraps this file with
// the muxer and the module's loader into one script (studio.js), which the
// page loads only when it saves something; it hands its calls to the page
// through a `zanto-studio` event on the document (in node, as the module's
// exports).
'use strict';

// The saves on `m`, a studio module instance holding the folder at hand.
// Each returns the file's bytes, or throws an Error with the fault's line.
function zantoStudioSaves(m) {
    function given(bytes) {
        m.HEAPU8.set(bytes, m._zf_studio_input(bytes.length));
    }
    function result() {
        if (!m._zf_studio_made()) {
            throw new Error(m.UTF8ToString(m._zf_studio_fault()));
        }
        const at = m._zf_studio_output();
        return m.HEAPU8.slice(at, at + m._zf_studio_output_size());
    }
    return {
        // The folder's demo.txt (bytes, or null when it has none), checked
        // with its faults named under `folderName`.
        facts(bytes, folderName) {
            const name = new TextEncoder().encode(folderName);
            m.HEAPU8.set(name, m._zf_studio_name(name.length));
            given(bytes === null ? new Uint8Array(0) : bytes);
            const count = m._zf_studio_take_facts(bytes === null ? 0 : 1);
            const faults = Array.from({ length: count }, (_, i) => m.UTF8ToString(m._zf_studio_facts_fault(i)));
            return { faults, holds: m.UTF8ToString(m._zf_studio_fault()) };
        },
        // The exported page, from the web build's single-file page.
        page(template) { given(template); m._zf_studio_export_page(); return result(); },
        // The DOS program, from the DOS build's that the module carries, or
        // from `program` when given.
        dos(program = null) {
            if (program !== null) {
                given(program);
            }
            m._zf_studio_export_dos(program === null ? 0 : 1);
            return result();
        },
        wav() { m._zf_studio_wav(); return result(); },
        timeline() { m._zf_studio_timeline(0); return result(); },
        // The picture at `ms` milliseconds of the run (its last after the end).
        screenshot(ms) { m._zf_studio_screenshot(ms); return result(); },
    };
}

// The whole run of the folder at hand as a WebM video, made faster than
// real time: a fresh machine on `m` in virtual time, each VGA refresh a
// picture scaled to `width` x `height` at 4:3 by whole pixels, encoded with
// VP9 (VP8 where the browser lacks it), and the card's output with Opus,
// both put in the file by `muxer`. `progress(fraction)` is told as it goes
// (`runPs`, the run's length, or 0 when unknown). Needs WebCodecs and
// OffscreenCanvas.
async function zantoStudioVideo(m, muxer, { width = 640, height = 480, runPs = 0, progress = () => {} } = {}) {
    if (typeof VideoEncoder === 'undefined' || typeof AudioEncoder === 'undefined') {
        throw new Error('this browser has no video encoder for pages (WebCodecs)');
    }
    if (muxer === null) {
        throw new Error('this page was built without the video muxer');
    }
    const FRAME_RATE = 70;
    let codec = null;
    for (const candidate of ['vp09.00.10.08', 'vp8']) {
        const config = { codec: candidate, width, height, bitrate: 6e6, framerate: FRAME_RATE };
        if ((await VideoEncoder.isConfigSupported(config)).supported) {
            codec = config;
            break;
        }
    }
    if (codec === null) {
        throw new Error('this browser encodes neither VP9 nor VP8');
    }
    const output = new muxer.Output({ format: new muxer.WebMOutputFormat(), target: new muxer.BufferTarget() });
    const videoTrack = new muxer.EncodedVideoPacketSource(codec.codec.startsWith('vp09') ? 'vp9' : 'vp8');
    const audioTrack = new muxer.EncodedAudioPacketSource('opus');
    // Each picture keeps the moment of its refresh (no grid of a rounded rate).
    output.addVideoTrack(videoTrack);
    output.addAudioTrack(audioTrack);
    await output.start();
    let failure = null;
    const fail = (e) => { failure = failure ?? e; };
    // The muxer takes the packets in the order they come, each track's after
    // the last; its promises are chained so that none is lost.
    let adding = Promise.resolve();
    const videoEncoder = new VideoEncoder({
        output: (chunk, meta) => { adding = adding.then(() => videoTrack.add(muxer.EncodedPacket.fromEncodedChunk(chunk), meta)); },
        error: fail,
    });
    videoEncoder.configure(codec);
    const audioEncoder = new AudioEncoder({
        output: (chunk, meta) => { adding = adding.then(() => audioTrack.add(muxer.EncodedPacket.fromEncodedChunk(chunk), meta)); },
        error: fail,
    });

    const small = new OffscreenCanvas(320, 200);
    const smallContext = small.getContext('2d');
    const picture = new ImageData(320, 200);
    const big = new OffscreenCanvas(width, height);
    const bigContext = big.getContext('2d', { alpha: false });
    bigContext.imageSmoothingEnabled = false;
    // The picture at 4:3 in the frame, centred.
    const scaleWidth = Math.min(width, Math.round(height * 4 / 3));
    const scaleHeight = Math.min(height, Math.round(width * 3 / 4));
    const left = (width - scaleWidth) >> 1;
    const top = (height - scaleHeight) >> 1;

    m._zf_power_on(0, 0);
    let rate = 0;
    let soundFrames = 0;
    const takeSound = () => {
        const count = m._zf_audio_frames();
        if (count === 0) {
            return;
        }
        if (rate === 0) {
            rate = m._zf_audio_rate();
            audioEncoder.configure({ codec: 'opus', sampleRate: rate, numberOfChannels: 2, bitrate: 160000 });
        }
        const from = m._zf_audio_data() >> 1;
        const samples = m.HEAP16.slice(from, from + count * 2);
        m._zf_audio_taken();
        audioEncoder.encode(new AudioData({ format: 's16', sampleRate: rate, numberOfChannels: 2,
            numberOfFrames: count, timestamp: Math.round(soundFrames * 1e6 / rate), data: samples }));
        soundFrames += count;
    };
    for (let index = 0; !m._zf_ended() && failure === null; index++) {
        const start = m._zf_retrace_start(index);
        const next = m._zf_retrace_start(index + 1);
        m._zf_run_until(next);
        if (m._zf_show(start)) {
            picture.data.set(m.HEAPU8.subarray(m._zf_rgba(), m._zf_rgba() + 320 * 200 * 4));
        }
        smallContext.putImageData(picture, 0, 0);
        bigContext.fillRect(0, 0, width, height);
        bigContext.drawImage(small, 0, 0, 320, 200, left, top, scaleWidth, scaleHeight);
        const frame = new VideoFrame(big, { timestamp: Math.round(start / 1e6), duration: Math.round((next - start) / 1e6) });
        videoEncoder.encode(frame, { keyFrame: index % (2 * FRAME_RATE) === 0 });
        frame.close();
        takeSound();
        if (videoEncoder.encodeQueueSize > 8 || audioEncoder.encodeQueueSize > 8) {
            await new Promise((resolve) => setTimeout(resolve, 0));
        }
        if (index % FRAME_RATE === 0) {
            progress(runPs > 0 ? Math.min(1, start / runPs) : 0);
            await new Promise((resolve) => setTimeout(resolve, 0));
        }
    }
    takeSound();
    m._zf_switch_off();
    takeSound();
    if (failure === null) {
        await videoEncoder.flush();
        if (rate !== 0) {
            await audioEncoder.flush();
        }
    }
    videoEncoder.close();
    audioEncoder.close();
    await adding;
    if (failure !== null) {
        throw failure;
    }
    await output.finalize();
    progress(1);
    return new Uint8Array(output.target.buffer);
}

const zantoStudio = {
    create: typeof createZantofluxerStudio === 'undefined' ? null : createZantofluxerStudio,
    saves: zantoStudioSaves,
    video: zantoStudioVideo,
    muxer: typeof zantoMuxer === 'undefined' ? null : zantoMuxer,
};
if (typeof module !== 'undefined' && module.exports) {
    module.exports = zantoStudio;
} else {
    document.dispatchEvent(new CustomEvent('zanto-studio', { detail: zantoStudio }));
}
