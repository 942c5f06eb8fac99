// The page's engine: the emulated PC (the module), its picture and its
// sound. It runs in a worker of its own, drawing on the page's canvases
// through OffscreenCanvas and handing the sound straight to the audio
// thread through a port of its own, so that the page's thread keeps only
// the controls; where a browser has no OffscreenCanvas or no workers it
// runs on the page's thread the same way.
//
// `controls` is what it talks to the page's controls through (the worker's
// own scope, or a port of a channel on the page's thread): messages with a
// `type`, answered with messages of their own (see `receive` below and the
// page's `fromEngine`). `createModule` makes an instance of the module;
// `canvases` are the page's canvases when it runs on the page's thread (a
// worker is sent them in messages; then it is left out). `helper`, where
// given, starts a worker running an engine of its own, in which the run's
// length is learnt: off this thread, a click that comes meanwhile begins its
// run at once.
//
// Pacing: virtual time follows the audio clock. The machine runs a little
// ahead of the frames the audio thread has played (the lead), in a few
// larger steps; at each animation frame the picture shown is the one of
// the moment being heard at that frame, held back by the output's latency,
// converted and drawn only when it is another frame than the one shown.
function zantoEngine(controls, createModule, canvases, helper) {
    'use strict';

    const PS_PER_SECOND = 1e12;
    const WIDTH = 320;
    const HEIGHT = 200;
    // The step in which a fresh run goes forward until the card has settled its rate.
    const SETTLE_STEP_PS = PS_PER_SECOND / 100;
    // The step of the run that learns, in the background, how long the run
    // lasts: a millisecond or two, so that the run in play waits no longer.
    const MEASURE_STEP_PS = PS_PER_SECOND;
    // The time text and the bar are told this often.
    const TIME_EVERY_MS = 250;
    // How far past the audio thread's last report the clock is carried on.
    const REPORT_REACH_MS = 100;
    // The reports over this long past say where the audio clock stands
    // against this thread's: a report can only come late, so the earliest
    // of them, the one that says the clock is furthest on, is the truest.
    const CLOCK_WINDOW_MS = 500;

    let machine = null;      // the module
    let hardwareSeam = 0;
    let leadPs = 0.25 * PS_PER_SECOND;
    let screen = null;       // { canvas, context, image }
    let panel = null;
    let run = null;          // the run being played
    let prepared = null;     // { at, rate }: the machine switched on and taken to `at`
    let running = false;     // the audio clock runs
    let latencyPs = 0;       // the output's latency
    let syncView = false;
    let shownIndex = null;   // the frame on the screen's canvas
    let panelIndex = null;   // the frame whose panel is on the panel's canvas
    let forceDraw = false;   // the next frame draws the picture whatever it is
    let stepIndex = null;    // the frame the last step goes to, while steps go on
    let lastTimeAt = -Infinity;
    let measuring = 0;       // the background runs that learn the run's length, by number
    let dataImage = null;    // an exported page's packed image, or a fit folder's
    let measurer = null;     // the helper's worker learning the run's length

    const post = (message, transfer) => controls.postMessage(message, transfer || []);
    const frame = typeof requestAnimationFrame === 'function'
        ? (callback) => requestAnimationFrame(callback)
        : (callback) => setTimeout(() => callback(performance.now()), 16);

    // --- the picture ----------------------------------------------------

    function surface(canvas) {
        const context = canvas.getContext('2d', { alpha: false });
        return { canvas, context, image: null };
    }

    // Draws the display as it was at virtual time `at` (picoseconds), when
    // that is another frame than the one shown, and its sync view's panel
    // when that is shown.
    function draw(at) {
        machine._zf_show(Math.max(0, at));
        const index = machine._zf_shown_index();
        if (index !== shownIndex || forceDraw) {
            forceDraw = false;
            shownIndex = index;
            const from = machine._zf_rgba();
            screen.image.data.set(machine.HEAPU8.subarray(from, from + WIDTH * HEIGHT * 4));
            screen.context.putImageData(screen.image, 0, 0);
        }
        drawPanel();
    }

    // The panel of the frame the module last converted, drawn by the
    // module with the native window's code; hidden, only when `always`.
    function drawPanel(always = false) {
        if (!(syncView || always) || panelIndex === shownIndex || !panel) {
            return;
        }
        const from = machine._zf_panel_rgba();
        if (from) {
            panel.image.data.set(machine.HEAPU8.subarray(from, from + panel.image.data.length));
            panel.context.putImageData(panel.image, 0, 0);
            panelIndex = shownIndex;
        }
    }

    function drawBlack() {
        for (const s of [screen, panel]) {
            if (s) {
                s.context.fillStyle = '#000';
                s.context.fillRect(0, 0, s.canvas.width, s.canvas.height);
            }
        }
        shownIndex = null;
        panelIndex = null;
    }

    // --- a run ----------------------------------------------------------

    // Switches on a fresh machine, takes it to `at` (picoseconds) and on
    // until the card has settled its rate: the sound stream begins at `at`.
    function prepare(at) {
        machine._zf_power_on(0, hardwareSeam);
        machine._zf_seek(at);
        while (machine._zf_audio_rate() === 0 && !machine._zf_ended()) {
            machine._zf_run_until(machine._zf_now_ps() + SETTLE_STEP_PS);
        }
        prepared = { at, rate: machine._zf_audio_rate() };
        return prepared;
    }

    // A run from `at` seconds into the audio thread's `port`.
    function begin(at, port, id) {
        stop();
        const atPs = Math.round(Math.max(0, at) * PS_PER_SECOND);
        const ready = prepared && prepared.at === atPs ? prepared : prepare(atPs);
        prepared = null;
        run = {
            id,
            port,
            rate: ready.rate,
            origin: atPs,
            posted: 0,
            endSent: false,
            heard: { frames: 0, arrival: performance.now(), fresh: false },
            clock: [],      // { offset (ms of sound played, less this thread's time), arrival }
            shownAt: 0,     // the moment last shown: the picture never goes back in a run
        };
        const which = run;
        port.onmessage = (event) => heard(which, event.data);
        // The picture of the moment at once, before the machine runs on;
        // from there on, at each frame.
        shownIndex = null;
        panelIndex = null;
        forceDraw = true;
        draw(run.origin);
        // The card's rate of this run's image (the node was made for the
        // rate the page knew).
        port.postMessage({ type: 'rate', rate: ready.rate });
        compute(run);
        lastTimeAt = -Infinity;
    }

    // What the audio thread reports: the frames it has played.
    function heard(which, report) {
        const arrival = performance.now();
        which.heard = { frames: report.frames, arrival, fresh: true };
        const clock = which.clock;
        clock.push({ offset: (report.frames / which.rate) * 1000 - arrival, arrival });
        while (clock.length > 0 && clock[0].arrival < arrival - CLOCK_WINDOW_MS) {
            clock.shift();
        }
    }

    function stop() {
        if (run) {
            run.port.onmessage = null;
            run.port.close();
            run = null;
        }
    }

    // The virtual time being heard at `time` (this thread's clock), in
    // picoseconds: the moment the run began at and the frames played since,
    // carried on by the clock since the audio thread's last report while
    // the audio clock runs.
    function heardTime(which, time) {
        let frames = which.heard.frames;
        if (running && which.heard.fresh) {
            let offset = -Infinity;
            for (const sample of which.clock) {
                offset = Math.max(offset, sample.offset);
            }
            const reach = which.heard.frames + (REPORT_REACH_MS / 1000) * which.rate;
            const carried = ((Math.max(time, which.heard.arrival) + offset) / 1000) * which.rate;
            frames = Math.min(which.posted, reach, Math.max(frames, carried));
        }
        return which.origin + (frames * PS_PER_SECOND) / which.rate;
    }

    // Runs the machine on to the lead ahead of what is heard when less than
    // three quarters of it are left, and hands the sound on in one post:
    // a few posts a second, and through a stall of the engine's thread as
    // long as half the lead the audio thread still has sound.
    function compute(which, time = performance.now()) {
        const heardPs = heardTime(which, time);
        if (!machine._zf_ended() && machine._zf_now_ps() < heardPs + leadPs * 3 / 4) {
            machine._zf_run_until(heardPs + leadPs);
        }
        const frames = machine._zf_audio_frames();
        if (frames > 0) {
            const from = machine._zf_audio_data() >> 1;
            const samples = machine.HEAP16.slice(from, from + frames * 2);
            machine._zf_audio_taken();
            which.port.postMessage({ type: 'audio', samples }, [samples.buffer]);
            which.posted += frames;
        }
        if (machine._zf_ended() && !which.endSent) {
            which.port.postMessage({ type: 'end' });
            which.endSent = true;
        }
    }

    function tellTime(which, time) {
        lastTimeAt = time;
        post({ type: 'time', run: which.id, seconds: heardTime(which, time) / PS_PER_SECOND });
    }

    // Each animation frame: the sound ahead, the picture of the moment
    // heard (and after a seek, the moment sought until it is heard), the
    // time a few times a second.
    function animate(time) {
        frame(animate);
        const which = run;
        if (!which) {
            return;
        }
        compute(which, time);
        which.shownAt = Math.max(which.shownAt, which.origin, heardTime(which, time) - latencyPs);
        draw(which.shownAt);
        if (time - lastTimeAt >= TIME_EVERY_MS) {
            tellTime(which, time);
        }
    }

    // --- the run's length -----------------------------------------------

    // Learns how long the run lasts, so that the page is ready without
    // waiting for it: in a helper's worker where there is one (switching
    // on a second machine and its first steps hold a thread for tens of
    // milliseconds, as long as a click's run would wait), else here.
    function measure() {
        const number = ++measuring;
        if (helper) {
            if (measurer) {
                measurer.end();
            }
            const which = helper();
            measurer = which;
            // Ends the helper; whether it was the one still wanted.
            const done = () => {
                which.end();
                const current = measurer === which;
                measurer = current ? null : measurer;
                return current;
            };
            which.worker.onmessage = (event) => {
                if (event.data.type === 'length' && done()) {
                    post(event.data);
                }
            };
            // A helper that could not start: the length is learnt here.
            which.worker.onerror = () => {
                if (done()) {
                    measureHere(number);
                }
            };
            which.worker.postMessage({ type: 'measure', image: dataImage, hardwareSeam });
        } else {
            measureHere(number);
        }
    }

    // Learns how long the run lasts on a second instance of the module, a
    // step at a time between the frames.
    // (Each step yields through a channel of its own, which a timer's
    // clamping of nested calls does not slow.)
    async function measureHere(number) {
        const instance = await createModule();
        giveImage(instance);
        instance._zf_power_on(0, hardwareSeam);
        const channel = new MessageChannel();
        const yielded = () => new Promise((resolve) => {
            channel.port1.onmessage = resolve;
            channel.port2.postMessage(0);
        });
        while (!instance._zf_ended()) {
            await yielded();
            if (number !== measuring) {
                return;  // a folder came meanwhile: its run is measured instead
            }
            instance._zf_run_until(instance._zf_now_ps() + MEASURE_STEP_PS);
            instance._zf_audio_taken();
        }
        channel.port1.close();
        post({ type: 'length', seconds: instance._zf_now_ps() / PS_PER_SECOND });
    }

    // --- the data image and asset folders ---------------------------------

    function giveImage(instance) {
        if (dataImage === null) {
            return;
        }
        instance.HEAPU8.set(dataImage, instance._zf_image_buffer(dataImage.length));
        if (!instance._zf_take_image()) {
            throw new Error(instance.UTF8ToString(instance._zf_image_fault()));
        }
    }

    // Hands a folder's files to the module, which checks them as the
    // native program's --check-assets does; a fit one plays from the next
    // power-on.
    function takeFolder(folder) {
        const { count, faults, warnings } = zantoHandFolder(machine, folder.name, folder.entries, folder.files);
        if (count === 0) {
            // The next power-on plays it (the run in play goes on until a
            // run begins); the image the module packed is the one the
            // measuring instance plays.
            dataImage = new Uint8Array(machine.HEAPU8.subarray(machine._zf_packed_image(),
                machine._zf_packed_image() + machine._zf_packed_image_size()));
            prepared = null;
            measure();
        }
        post({ type: 'folder', faults, warnings });
    }

    // --- the controls' messages -------------------------------------------

    function placed(view) {
        const rects = machine._zf_picture_rect(view.width, view.height, view.sharp ? 1 : 0, view.syncView ? 1 : 0) >> 2;
        return Array.from(machine.HEAP32.subarray(rects, rects + 8));
    }

    async function start(message) {
        hardwareSeam = message.hardwareSeam;
        leadPs = message.lead * PS_PER_SECOND;
        screen = surface(canvases ? canvases.screen : message.screen);
        screen.image = screen.context.createImageData(WIDTH, HEIGHT);
        try {
            machine = await createModule();
        } catch (failure) {
            post({ type: 'failed', message: String(failure && failure.message || failure) });
            return;
        }
        drawBlack();
        const assetFiles = Array.from({ length: machine._zf_asset_file_count() },
                                      (_, i) => machine.UTF8ToString(machine._zf_asset_file_name(i)));
        post({
            type: 'loaded',
            keys: machine.UTF8ToString(machine._zf_key_table()),
            panel: [machine._zf_panel_width(), machine._zf_panel_height()],
            assetFiles,
            version: machine.UTF8ToString(machine._zf_version()),
            source: machine.UTF8ToString(machine._zf_source_url()),
            factsFile: machine.UTF8ToString(machine._zf_facts_file_name()),
            imageLimit: machine._zf_image_limit(),
        });
    }

    // Base64 text's bytes: by the browser's own decoder where it has one
    // (several times quicker than a loop over the text, and on the way to
    // the page being ready), else through atob.
    function decodeBase64(text) {
        if (typeof Uint8Array.fromBase64 === 'function') {
            return Uint8Array.fromBase64(text);
        }
        const bytes = atob(text);
        const decoded = new Uint8Array(bytes.length);
        for (let i = 0; i < bytes.length; ++i) {
            decoded[i] = bytes.charCodeAt(i);
        }
        return decoded;
    }

    // The data image an exported page carries (base64; empty: the built-in
    // one), checked by the module; then the first start is made ready.
    function takeImage(message) {
        if (message.text !== '') {
            try {
                dataImage = decodeBase64(message.text);
            } catch (notText) {
                post({ type: 'failed', message: 'the data image this page carries is damaged (not base64 text)' });
                return;
            }
            try {
                giveImage(machine);
            } catch (fault) {
                post({ type: 'failed', message: fault.message });
                return;
            }
        }
        prepare(0);
        post({ type: 'ready', rate: prepared.rate });
        frame(animate);
        measure();
    }

    // Each message from the controls, by its type.
    const HANDLERS = {
        start,
        image: takeImage,
        // The sync view's canvas, sized by the module's panel (sent once the
        // module told its size).
        panel: (m) => {
            panel = surface(canvases ? canvases.panel : m.canvas);
            panel.image = panel.context.createImageData(panel.canvas.width, panel.canvas.height);
            drawBlack();
            forceDraw = true;
        },
        begin: (m) => {
            if (!m.stepping) {
                stepIndex = null;
            }
            begin(m.at, m.port, m.run);
        },
        // The run is taken off the audio graph; `finished`: it ended, and its
        // last picture stays with its panel for H after the end.
        stop: (m) => {
            if (m.finished && run) {
                drawPanel(true);
            }
            stop();
        },
        // The next run from the start is made ready off the click's path.
        prepare: () => {
            if (!run && !(prepared && prepared.at === 0)) {
                prepare(0);
            }
        },
        // The audio clock stops or goes on: the moment heard stands where it
        // was carried to, until the audio thread's next report.
        running: (m) => {
            if (run) {
                const now = performance.now();
                const frames = (heardTime(run, now) - run.origin) * run.rate / PS_PER_SECOND;
                run.heard = { frames, arrival: now, fresh: run.heard.fresh };
                run.clock = [];  // the clock starts afresh from the next report
            }
            running = m.running;
            if (running) {
                stepIndex = null;  // played on: the next step goes from the frame shown
            }
            if (run) {
                tellTime(run, performance.now());
            }
        },
        latency: (m) => { latencyPs = m.seconds * PS_PER_SECOND; },
        view: (m) => {
            syncView = m.syncView;
            post({ type: 'placed', rects: placed(m) });
            drawPanel();
        },
        // While paused, a step to the next frame or back to the one before,
        // as the window's ',' and '.' do.
        // Each press is a step: from the frame a step still under way goes
        // to, else from the frame shown.
        step: (m) => {
            let index = stepIndex;
            if (index === null) {
                if (run) {
                    machine._zf_show(Math.max(run.shownAt, run.origin));
                }
                index = run ? machine._zf_shown_index() : shownIndex === null ? -1 : shownIndex;
            }
            if (m.direction > 0 || index > 0) {
                stepIndex = index + m.direction;
                post({ type: 'seek', at: machine._zf_retrace_start(stepIndex) / PS_PER_SECOND, stepping: true });
            }
        },
        // PageDown and PageUp: the beginning of the song's next order, or of
        // the one before, as the window finds it; the next may lie ahead of
        // the machine, which then runs on until it plays it (its sound is
        // dropped with this run, as a seek follows).
        order: (m) => {
            const from = m.from * PS_PER_SECOND;
            let at = machine._zf_order_start(from, m.direction);
            while (at === -2) {
                machine._zf_run_until(machine._zf_now_ps() + PS_PER_SECOND);
                at = machine._zf_order_start(from, m.direction);
            }
            if (at >= 0) {
                post({ type: 'seek', at: at / PS_PER_SECOND });
            }
        },
        // Escape: a machine switched off shows nothing.
        switchOff: () => {
            machine._zf_switch_off();
            stop();
            drawBlack();
        },
        folder: (m) => takeFolder(m),
        // In a helper's worker: the length of the run of `image` (null: the
        // built-in one).
        measure: (m) => {
            dataImage = m.image;
            hardwareSeam = m.hardwareSeam;
            measureHere(++measuring);
        },
    };

    controls.onmessage = (event) => {
        const handler = event.data && HANDLERS[event.data.type];
        if (handler) {
            handler(event.data);
        }
    };
}

// The engine in a worker: the module's loader and the engine from a blob of
// their source (a page opened from a file can start a worker only from a
// blob), the module's file found beside the page at `pageUrl`. Its helper
// is a worker of the same source, started from within it.
//
// Where the module's code is a file of its own (the served page), it is
// fetched and compiled once: the worker's first instance compiles it, and
// the helper is handed that compiled code for its own.
function zantoEngineWorker(pageUrl) {
    'use strict';
    const createZantofluxer = zantoModuleSource();
    const locateFile = (name) => new URL(name, pageUrl).href;
    let compiling = null;  // a promise of the compiled code
    let compiled = null;   // the compiled code, once there
    self.addEventListener('message', (event) => {
        if (event.data && event.data.type === 'code') {
            compiled = event.data.code;
        }
    });
    // Compiled as it arrives where the server names its type; otherwise
    // from its bytes once they are all there.
    const compile = (url) => {
        const whole = () => fetch(url).then((response) => response.arrayBuffer()).then((bytes) => WebAssembly.compile(bytes));
        return typeof WebAssembly.compileStreaming === 'function'
            ? WebAssembly.compileStreaming(fetch(url)).catch(whole) : whole();
    };
    const create = () => {
        const codeFile = createZantofluxer.codeFile;
        if (!codeFile) {
            return createZantofluxer({ locateFile });
        }
        return new Promise((resolve, reject) => {
            const instantiateWasm = (imports, receive) => {
                compiling = compiling || (compiled ? Promise.resolve(compiled) : compile(locateFile(codeFile)));
                compiling.then((code) => {
                    compiled = code;
                    return WebAssembly.instantiate(code, imports);
                }).then((instance) => receive(instance), reject);
                return {};
            };
            createZantofluxer({ locateFile, instantiateWasm }).then(resolve, reject);
        });
    };
    const helper = typeof Worker === 'function' ? () => {
        const made = zantoWorker(pageUrl);
        if (compiled) {
            made.worker.postMessage({ type: 'code', code: compiled });
        }
        return made;
    } : null;
    zantoEngine(self, create, null, helper);
}

// Hands a folder to a module instance (the engine's, or the studio's), which
// checks it as the native program's --check-assets does: its `name`, its
// `entries` ({ name, folder } each) and its `files` ([name, bytes] each).
// Gives the count of faults and the lines of the faults and warnings.
function zantoHandFolder(module, name, entries, files) {
    'use strict';
    const encoder = new TextEncoder();
    const title = encoder.encode(name);
    module.HEAPU8.set(title, module._zf_folder_buffer(title.length));
    for (const entry of entries) {
        const entryName = encoder.encode(entry.name);
        module.HEAPU8.set(entryName, module._zf_entry_buffer(entryName.length, entry.folder ? 1 : 0));
    }
    for (const [text, bytes] of files) {
        const fileName = encoder.encode(text);
        const at = module._zf_file_buffer(fileName.length, bytes.length);
        module.HEAPU8.set(fileName, at);
        module.HEAPU8.set(bytes, at + fileName.length);
        module._zf_file_written();
    }
    const count = module._zf_take_folder();
    const lines = (many, one) => Array.from({ length: many }, (_, i) => module.UTF8ToString(one(i)));
    return { count, faults: lines(count, module._zf_folder_fault),
             warnings: lines(module._zf_folder_warning_count(), module._zf_folder_warning) };
}

// Starts such a worker: the worker and `end()`, which ends it and lets go
// of its script.
function zantoWorker(pageUrl) {
    'use strict';
    const source = '\'use strict\';\n' + [zantoModuleSource, zantoEngine, zantoEngineWorker, zantoWorker, zantoHandFolder].join('\n') +
                   '\nzantoEngineWorker(' + JSON.stringify(pageUrl) + ');\n';
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    const worker = new Worker(url, { name: 'zantofluxer' });
    return {
        worker,
        url,
        end: () => {
            worker.terminate();
            URL.revokeObjectURL(url);
        },
    };
}
