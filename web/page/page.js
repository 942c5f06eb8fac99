// The page around the demo's web module: a start button (browsers start
// sound only after a gesture), the picture on a 320 x 200 canvas, the card's
// output through an audio worklet, full screen, mute and "Play again".
//
// Pacing: virtual time follows the audio clock. The machine runs a little
// ahead of the frames the audio thread has played, and the picture shown is
// the one of the moment being heard, held back by the output's latency. A
// hidden tab suspends the audio context, and with it virtual time.
'use strict';

(() => {
    const PS_PER_SECOND = 1e12;
    const WIDTH = 320;
    const HEIGHT = 200;
    const PARAMETERS = new URLSearchParams(location.search);
    // Virtual time computed ahead of what is heard; ?lead=SECONDS changes it.
    const LEAD_SECONDS = readLead(PARAMETERS.get('lead'));
    // ?context-rate=HZ asks for an audio context at another rate than the
    // card's, as where a browser refuses the card's (the worklet resamples).
    const CONTEXT_RATE = Number(PARAMETERS.get('context-rate')) || 0;
    // ?seam=hardware has the card blend a looped sample's last step toward
    // the next byte in its memory, as the card itself played it.
    const HARDWARE_SEAM = PARAMETERS.get('seam') === 'hardware' ? 1 : 0;
    // Feeding also runs from a timer, for when animation frames are held back.
    const FEED_INTERVAL_MS = 20;
    // The step in which a fresh run goes forward until the card has settled its rate.
    const SETTLE_STEP_PS = PS_PER_SECOND / 100;

    const screen = document.getElementById('screen');
    const stage = document.getElementById('stage');
    const overlay = document.getElementById('overlay');
    const startButton = document.getElementById('start');
    const message = document.getElementById('message');
    const muteButton = document.getElementById('mute');
    const fullscreenButton = document.getElementById('fullscreen');
    const canvas = screen.getContext('2d', { alpha: false });
    const image = canvas.createImageData(WIDTH, HEIGHT);

    let machine = null;    // the module, once loaded
    let audio = null;      // { context, gain, loaded }, made on the first start
    let live = null;       // the run being played
    let finished = null;   // the last run that ended
    // The rate the card settles at with the demo's voices, learnt from a
    // first run at start-up: the audio context asks for it so that the
    // browser resamples; the worklet resamples where the context runs at
    // another rate.
    let cardRate = 0;
    let muted = false;
    let shownIndex = null; // the frame on the canvas
    const recording = PARAMETERS.has('record');

    function readLead(text) {
        const value = Number(text);
        return text !== null && Number.isFinite(value) ? Math.min(1, Math.max(0.02, value)) : 0.1;
    }

    // --- the picture ----------------------------------------------------

    // Draws the display as it was at virtual time `at` (picoseconds).
    function draw(at) {
        if (!machine._zf_show(Math.max(0, at))) {
            return;
        }
        const index = machine._zf_shown_index();
        if (index === shownIndex) {
            return;
        }
        shownIndex = index;
        const from = machine._zf_rgba();
        image.data.set(machine.HEAPU8.subarray(from, from + WIDTH * HEIGHT * 4));
        canvas.putImageData(image, 0, 0);
    }

    function drawBlack() {
        canvas.fillStyle = '#000';
        canvas.fillRect(0, 0, WIDTH, HEIGHT);
        shownIndex = null;
    }

    // --- sound ------------------------------------------------------------

    function openAudio() {
        let context;
        try {
            context = new AudioContext({ sampleRate: CONTEXT_RATE || cardRate, latencyHint: 'interactive' });
        } catch (refused) {
            context = new AudioContext({ latencyHint: 'interactive' });
        }
        const gain = context.createGain();
        gain.gain.value = muted ? 0 : 1;
        gain.connect(context.destination);
        const source = '(' + zantoCardOutput.toString() + ')();\n';
        const loaded = context.audioWorklet.addModule('data:text/javascript,' + encodeURIComponent(source));
        return { context, gain, loaded };
    }

    // Hands the card's output produced since the last call to the worklet.
    function feed(run) {
        const frames = machine._zf_audio_frames();
        if (frames === 0) {
            return;
        }
        const from = machine._zf_audio_data() >> 1;
        const samples = machine.HEAP16.slice(from, from + frames * 2);
        machine._zf_audio_taken();
        if (run.recorded) {
            run.recorded.push(samples.slice());
        }
        run.node.port.postMessage({ type: 'audio', samples }, [samples.buffer]);
        run.posted += frames;
    }

    // The virtual time being heard now, in picoseconds: the frames played,
    // carried on by the audio clock since the worklet's last report.
    function heardTime(run) {
        const since = Math.max(0, audio.context.currentTime - run.heard.at);
        const frames = Math.min(run.posted, run.heard.frames + since * run.rate);
        return (frames * PS_PER_SECOND) / run.rate;
    }

    function outputLatency() {
        const context = audio.context;
        return (context.outputLatency || context.baseLatency || 0) * PS_PER_SECOND;
    }

    // --- a run --------------------------------------------------------------

    // Switches on a fresh machine and runs it until the card has settled its
    // rate, where the sound stream begins (when the music starts). Returns
    // that rate.
    function powerOnAndSettle() {
        machine._zf_power_on(0, HARDWARE_SEAM);
        let until = 0;
        while (machine._zf_audio_rate() === 0 && !machine._zf_ended()) {
            until += SETTLE_STEP_PS;
            machine._zf_run_until(until);
        }
        return machine._zf_audio_rate();
    }

    async function start() {
        startButton.disabled = true;
        message.textContent = '';
        if (!audio) {
            audio = openAudio();
        }
        const resumed = audio.context.resume();
        try {
            await audio.loaded;
            await resumed;
        } catch (failure) {
            showOverlay('Click to start, with sound', 'The browser refused to play sound: ' + failure.message);
            return;
        }
        if (live) {
            stop();
        }
        const rate = powerOnAndSettle();
        const node = new AudioWorkletNode(audio.context, 'zanto-card-output', {
            numberOfInputs: 0,
            numberOfOutputs: 1,
            outputChannelCount: [2],
            processorOptions: { rate },
        });
        const run = {
            node,
            rate,
            posted: 0,
            endSent: false,
            state: 'playing',
            heard: { frames: 0, at: audio.context.currentTime, underruns: 0, overflows: 0, hash: 0 },
            recorded: recording ? [] : null,
            startedAt: performance.now(),
        };
        node.port.onmessage = (event) => {
            const report = event.data;
            run.heard = report;
            if (report.type === 'drained' && live === run) {
                finish('The end.');
            }
        };
        node.connect(audio.gain);
        live = run;
        drawBlack();
        overlay.hidden = true;
        wake();
        tick();
    }

    // One step of the live run: compute ahead of what is heard, hand on the
    // sound, show the picture of the moment heard.
    function tick() {
        const run = live;
        if (!run || run.state !== 'playing') {
            return;
        }
        const heard = heardTime(run);
        if (!machine._zf_ended()) {
            const target = heard + LEAD_SECONDS * PS_PER_SECOND;
            if (machine._zf_now_ps() < target) {
                machine._zf_run_until(target);
            }
        }
        feed(run);
        if (machine._zf_ended() && !run.endSent) {
            run.node.port.postMessage({ type: 'end' });
            run.endSent = true;
        }
        draw(heard - outputLatency());
    }

    function animate() {
        tick();
        requestAnimationFrame(animate);
    }

    // Takes the run off the audio graph.
    function stop() {
        if (!live) {
            return;
        }
        live.state = 'ended';
        live.node.port.onmessage = null;
        live.node.disconnect();
        live.endedAt = performance.now();
        finished = live;
        live = null;
    }

    function finish(text) {
        stop();
        showOverlay('Play again', text);
    }

    // Switches the machine off, as Escape does in the window.
    function switchOff() {
        if (!live) {
            return;
        }
        machine._zf_switch_off();
        drawBlack();  // a machine switched off shows nothing
        finish('Switched off.');
    }

    function showOverlay(label, text) {
        startButton.textContent = label;
        startButton.disabled = false;
        overlay.classList.toggle('after-run', finished !== null);
        stage.classList.remove('idle');
        message.textContent = text || '';
        overlay.hidden = false;
        startButton.focus();
    }

    // --- controls -------------------------------------------------------

    function setMuted(value) {
        muted = value;
        muteButton.textContent = muted ? 'Unmute' : 'Mute';
        muteButton.setAttribute('aria-pressed', String(muted));
        if (audio) {
            audio.gain.gain.value = muted ? 0 : 1;
        }
    }

    function toggleFullscreen() {
        if (document.fullscreenElement) {
            document.exitFullscreen();
        } else if (stage.requestFullscreen) {
            // A phone turns to landscape in full screen where it can.
            stage.requestFullscreen()
                .then(() => window.screen.orientation && window.screen.orientation.lock('landscape'))
                .catch(() => {});
        }
    }

    // While a run plays, the pointer and the controls fade out when the
    // pointer rests, and come back when it moves.
    const IDLE_MS = 2500;
    let idleTimer = 0;
    function wake() {
        stage.classList.remove('idle');
        clearTimeout(idleTimer);
        idleTimer = setTimeout(() => {
            if (live) {
                stage.classList.add('idle');
            }
        }, IDLE_MS);
    }
    stage.addEventListener('pointermove', wake);
    stage.addEventListener('pointerdown', wake);

    startButton.addEventListener('click', start);
    muteButton.addEventListener('click', () => setMuted(!muted));
    fullscreenButton.addEventListener('click', toggleFullscreen);
    screen.addEventListener('dblclick', toggleFullscreen);
    document.addEventListener('keydown', (event) => {
        if (event.key === 'Escape') {
            // In full screen the browser itself takes the first Escape out of
            // it; the one after that switches the machine off.
            if (document.fullscreenElement) {
                document.exitFullscreen();
            } else {
                switchOff();
            }
        } else if (event.key === 'Enter' && event.altKey) {
            toggleFullscreen();
        } else if ((event.key === 'f' || event.key === 'F') && !event.altKey && !event.ctrlKey && !event.metaKey) {
            toggleFullscreen();
        } else if ((event.key === 'm' || event.key === 'M') && !event.altKey && !event.ctrlKey && !event.metaKey) {
            setMuted(!muted);
        } else {
            return;
        }
        event.preventDefault();
    });
    document.addEventListener('visibilitychange', () => {
        if (!audio) {
            return;
        }
        if (document.hidden) {
            audio.context.suspend();
        } else if (live) {
            audio.context.resume();
        }
    });

    // --- the test hook ------------------------------------------------

    function base64(bytes) {
        let text = '';
        const CHUNK = 0x8000;
        for (let i = 0; i < bytes.length; i += CHUNK) {
            text += String.fromCharCode.apply(null, bytes.subarray(i, i + CHUNK));
        }
        return btoa(text);
    }

    function runFacts(run) {
        if (!run) {
            return null;
        }
        return {
            state: run.state,
            rate: run.rate,
            contextRate: audio.context.sampleRate,
            posted: run.posted,
            played: run.heard.frames,
            underruns: run.heard.underruns,
            overflows: run.heard.overflows,
            hash: run.heard.hash,
            shownFrame: shownIndex,
            muted,
            fullscreen: document.fullscreenElement !== null,
            seconds: ((run.endedAt || performance.now()) - run.startedAt) / 1000,
        };
    }

    // Drives the page from a test over the DevTools protocol.
    window.zantoTest = {
        // The picture at `seconds` of virtual time of a fresh run, as the
        // canvas shows it (base64 RGBA). Not while a live run plays.
        showAt(seconds) {
            if (live) {
                throw new Error('a live run is playing');
            }
            const at = Math.round(seconds * PS_PER_SECOND);
            machine._zf_power_on(0, HARDWARE_SEAM);
            machine._zf_run_until(at);
            drawBlack();
            draw(at);
            return base64(canvas.getImageData(0, 0, WIDTH, HEIGHT).data);
        },
        // The card's output of a fresh run, `seconds` of it from
        // `fromSeconds` into the stream, as 16-bit frames (base64): the same
        // frames as the native WAV's from that point. Not while a live run
        // plays.
        soundAt(fromSeconds, seconds) {
            if (live) {
                throw new Error('a live run is playing');
            }
            const rate = powerOnAndSettle();
            const first = Math.round(fromSeconds * rate);
            const out = new Int16Array(Math.round(seconds * rate) * 2);
            let streamed = 0;  // frames of the stream taken so far
            while (streamed < first + out.length / 2 && !machine._zf_ended()) {
                machine._zf_run_until(machine._zf_now_ps() + PS_PER_SECOND / 10);
                const frames = machine._zf_audio_frames();
                const from = machine._zf_audio_data() >> 1;
                const samples = machine.HEAP16.subarray(from, from + frames * 2);
                const skip = Math.max(0, first - streamed);
                const at = Math.max(0, streamed - first);
                if (skip < frames && at < out.length / 2) {
                    out.set(samples.subarray(skip * 2, Math.min(frames, skip + out.length / 2 - at) * 2), at * 2);
                }
                machine._zf_audio_taken();
                streamed += frames;
            }
            return base64(new Uint8Array(out.buffer, 0, Math.max(0, Math.min(streamed - first, out.length / 2)) * 4));
        },
        live() {
            return runFacts(live || finished);
        },
        // The first `frames` frames handed to the worklet (with ?record).
        recorded(frames) {
            const run = live || finished;
            const out = new Int16Array(frames * 2);
            let filled = 0;
            for (const chunk of run.recorded) {
                const take = Math.min(chunk.length, out.length - filled);
                out.set(chunk.subarray(0, take), filled);
                filled += take;
            }
            return base64(new Uint8Array(out.buffer, 0, filled * 2));
        },
        stop: switchOff,
        readyMs: null,
        lead: LEAD_SECONDS,
    };

    // --- start-up -------------------------------------------------------

    drawBlack();
    // An exported page carries its own data image; the module checks it as
    // the native program checks an asset folder. Returns the fault, or ''.
    function takeDataImage() {
        const text = document.getElementById('zanto-data-image').textContent.trim();
        if (text === '') {
            return '';
        }
        const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
        machine.HEAPU8.set(bytes, machine._zf_image_buffer(bytes.length));
        return machine._zf_take_image() ? '' : machine.UTF8ToString(machine._zf_image_fault());
    }

    createZantofluxer().then((module) => {
        machine = module;
        const fault = takeDataImage();
        if (fault !== '') {
            message.textContent = 'The demo could not be loaded: ' + fault;
            return;
        }
        cardRate = powerOnAndSettle();
        // From the start of the page's navigation.
        window.zantoTest.readyMs = performance.now();
        showOverlay('Click to start, with sound', '');
        setInterval(tick, FEED_INTERVAL_MS);
        requestAnimationFrame(animate);
    }, (failure) => {
        message.textContent = 'The demo could not be loaded: ' + failure;
    });
})();
