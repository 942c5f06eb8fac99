// The page around the demo's web module: a start button (browsers start
// sound only after a gesture), the picture on a 320 x 200 canvas, the card's
// output through an audio worklet, pause, seek, volume, full screen, and
// "Play again"; for demo makers, the sync view's panel beside the picture
// (H), and an asset folder of one's own, dropped on the page or chosen,
// checked as the native program checks one and played.
//
// The machine, its picture and its sound are the engine's (engine.js): in
// a worker of its own that draws on the canvases through OffscreenCanvas
// and hands the sound straight to the audio thread, or where a browser
// lacks those, on this thread. This file keeps the controls: it opens the
// audio output, makes a worklet node for each run and hands the engine the
// node's port, and tells the engine what the visitor asks. A hidden tab
// suspends the audio context, and with it virtual time; so does the pause.
// A seek switches on a fresh machine and runs it in virtual time to the
// moment, as the window's seek does.
//
// The build wraps this file with the worklet's source, the module's loader
// and the engine into one function, so that the page leaves no names behind
// in the window: `zantoCardOutput`, `zantoModuleSource` (the loader, whose
// source also goes to the worker), `zantoEngine`, `zantoWorker` (which
// starts the engine's worker) and `zantoHandFolder` come from there.
(() => {
    'use strict';

    const PS_PER_SECOND = 1e12;
    const PARAMETERS = new URLSearchParams(location.search);
    // Virtual time computed ahead of what is heard: enough to ride out the
    // page's thread held up for a few tenths of a second (the sound goes on
    // from what the worklet holds); ?lead=SECONDS changes it.
    const DEFAULT_LEAD_SECONDS = 0.25;
    const LEAD_SECONDS = readLead(PARAMETERS.get('lead'));
    // ?context-rate=HZ asks for an audio context at another rate than the
    // card's, as where a browser refuses the card's (the worklet resamples).
    const CONTEXT_RATE = Number(PARAMETERS.get('context-rate')) || 0;
    // ?seam=hardware has the card blend a looped sample's last step toward
    // the next byte in its memory, as the card itself played it.
    const HARDWARE_SEAM = PARAMETERS.get('seam') === 'hardware' ? 1 : 0;
    // ?engine=page keeps the engine on the page's thread, as where a
    // browser lacks OffscreenCanvas or workers.
    const ENGINE_IN_PAGE = PARAMETERS.get('engine') === 'page';
    // End before the run's length is known: past any run's end.
    const PAST_THE_END_SECONDS = 1e6;
    const START_LABEL = 'Click to start, with sound';

    const element = (id) => document.getElementById(id);
    const screen = element('screen');
    const panel = element('panel');
    const stage = element('stage');
    const overlay = element('overlay');
    const startButton = element('start');
    const message = element('message');
    const controls = element('controls');
    const playButton = element('play');
    const progress = element('progress');
    const timeText = element('time');
    const muteButton = element('mute');
    const volumeSlider = element('volume');
    const sharpButton = element('sharp');
    const syncButton = element('sync');
    const fullscreenButton = element('fullscreen');
    const keysButton = element('keys');
    const help = element('help');
    const helpClose = element('help-close');
    const folderInput = element('folder');
    const faultsBox = element('faults');
    const faultsTitle = element('faults-title');
    const faultList = element('fault-list');
    const faultsClose = element('faults-close');
    const warningsTitle = element('warnings-title');
    const warningList = element('warning-list');
    const folderButton = element('open-folder');

    let engine = null;       // the engine's end: a worker, or a port to it on this thread
    let loaded = false;      // the engine has its module
    let assetFiles = [];     // the files the demo reads from a folder
    let audio = null;        // { context, gain, loaded }, made on a start
    let live = null;         // the run being played
    let finished = false;    // a run has ended
    let starting = false;    // a start waits for the audio output
    // The rate the card settles at, from the engine's first run, and the
    // run's length (0 until the engine has learnt it, in the background).
    // The audio context asks for that rate so that the browser resamples;
    // the worklet resamples where the context runs at another rate.
    let cardRate = 0;
    let runPs = 0;
    let runs = 0;            // runs begun, numbering the engine's times
    let paused = false;
    let muted = false;
    let volume = 1;
    let sharp = false;
    let syncView = false;    // the sync view's panel is shown
    let seekWanted = null;   // seconds: a seek waiting for the next frame
    let seekStepping = false; // that seek is a step's
    let dragging = false;    // the progress bar is held
    let pressed = [null, null]; // what the last two presses of the pointer landed on

    function readLead(text) {
        const value = Number(text);
        return text !== null && Number.isFinite(value) ? Math.min(1, Math.max(0.02, value)) : DEFAULT_LEAD_SECONDS;
    }

    function say(text) {
        message.textContent = text;
    }

    // --- the picture ----------------------------------------------------

    // Sharp, or with the sync view: the picture (enlarged by whole numbers
    // in sharp mode) and the panel beside it placed as the window places
    // them, in device pixels, by the engine; otherwise the picture as large
    // as the view allows. The engine also learns whether to draw the panel.
    function place() {
        panel.hidden = !(syncView && loaded);
        const placed = (sharp || syncView) && loaded;
        stage.classList.toggle('placed', Boolean(placed));
        if (!placed) {
            for (const style of [screen.style, panel.style]) {
                style.left = style.top = style.width = style.height = '';
            }
        }
        if (loaded) {
            const ratio = window.devicePixelRatio || 1;
            engine.postMessage({ type: 'view', syncView, sharp, width: Math.floor(stage.clientWidth * ratio),
                                 height: Math.floor(stage.clientHeight * ratio) });
        }
    }

    // Where the engine placed the picture and the panel (x, y, width,
    // height of each, in device pixels).
    function applyPlaced(rects) {
        if (!((sharp || syncView) && loaded)) {
            return;
        }
        const ratio = window.devicePixelRatio || 1;
        [screen, panel].forEach((canvasElement, i) => {
            canvasElement.style.left = rects[4 * i] / ratio + 'px';
            canvasElement.style.top = rects[4 * i + 1] / ratio + 'px';
            canvasElement.style.width = rects[4 * i + 2] / ratio + 'px';
            canvasElement.style.height = rects[4 * i + 3] / ratio + 'px';
        });
    }

    // --- sound ------------------------------------------------------------

    // Why this browser cannot play the demo's sound, or null.
    function soundMissing() {
        if (!window.AudioContext && !window.webkitAudioContext) {
            return 'This browser does not play sound from pages (it has no Web Audio), and the demo is paced by its sound.';
        }
        if (!window.isSecureContext) {
            return 'The browser plays the demo\'s sound only on a secure page: open it over https://, ' +
                   'from localhost, or open zantofluxer.html from disk.';
        }
        if (!window.AudioWorkletNode) {
            return 'This browser lacks audio worklets, which the demo\'s sound needs.';
        }
        return null;
    }

    function openAudio() {
        const Context = window.AudioContext || window.webkitAudioContext;
        let context;
        try {
            context = new Context({ sampleRate: CONTEXT_RATE || cardRate, latencyHint: 'interactive' });
        } catch (refused) {
            context = new Context({ latencyHint: 'interactive' });
        }
        const gain = context.createGain();
        gain.gain.value = loudness();
        gain.connect(context.destination);
        const source = '(' + zantoCardOutput.toString() + ')();\n';
        const opened = { context, gain, loaded: null, resuming: null };
        opened.loaded = context.audioWorklet.addModule('data:text/javascript,' + encodeURIComponent(source));
        opened.loaded.catch(() => {});  // told by the start that awaits it
        context.onstatechange = () => stateChanged(opened);
        return opened;
    }

    // A context that failed is not used again: the next start opens another.
    function closeAudio() {
        if (!audio) {
            return;
        }
        const context = audio.context;
        context.onstatechange = null;
        audio = null;
        if (context.state !== 'closed') {
            context.close().catch(() => {});
        }
    }

    function loudness() {
        return muted ? 0 : volume * volume;
    }

    // Whether the audio clock should run now.
    function wantsSound() {
        return live !== null && !paused && !document.hidden;
    }

    let changing = 0;  // the page's own suspends and resumes under way
    function setRunning(running) {
        if (!audio) {
            return;
        }
        engine.postMessage({ type: 'running', running });
        changing++;
        const context = audio.context;
        const change = running ? context.resume() : context.suspend();
        // (A context the page closed meanwhile, after a refused start, has told why.)
        change.catch((failure) => audio && audio.context === context &&
                     say('The browser refused to ' + (running ? 'play' : 'pause') + ' the sound: ' + failure.message))
            .finally(() => changing--);
    }

    // The context stopped or closed from outside (another application took
    // the output, the system interrupted it): the run pauses and says so.
    function stateChanged(opened) {
        if (audio !== opened) {
            return;
        }
        const state = opened.context.state;
        if (state === 'closed') {
            closeAudio();
            if (live) {
                stop();
                finished = true;
                showOverlay('Play again', 'The sound output was closed by the browser.');
                prepareLater();
            }
        } else if (state !== 'running' && wantsSound() && changing === 0) {
            setPaused(true);
            say('The sound was interrupted: press Space or Play to go on.');
        }
    }

    // The virtual time being heard now, in seconds: the engine's last word
    // on it, carried on by the audio clock since while it runs.
    let heard = { run: 0, seconds: 0, at: 0 };
    function heardSeconds() {
        const since = audio && audio.context.state === 'running' && !paused ?
            Math.max(0, audio.context.currentTime - heard.at) : 0;
        return heard.seconds + Math.min(since, 0.5);
    }

    // The output's latency in seconds, told to the engine when it changes.
    let toldLatency = null;
    function tellLatency() {
        const context = audio.context;
        const latency = context.outputLatency || context.baseLatency || 0;
        if (latency !== toldLatency) {
            toldLatency = latency;
            engine.postMessage({ type: 'latency', seconds: latency });
        }
    }

    // --- a run --------------------------------------------------------------

    // The next run from the start is made ready off the click's path.
    function prepareLater() {
        engine.postMessage({ type: 'prepare' });
    }

    // On a click: opens the sound (once, or again after a failure), then
    // plays from `at` seconds (or with `stayPaused`, shows it paused there).
    async function start(at, { stayPaused = false } = {}) {
        if (starting || !loaded) {
            return;
        }
        starting = true;
        startButton.disabled = true;
        say('');
        const label = finished ? 'Play again' : START_LABEL;
        const refused = (failure) => {
            closeAudio();
            starting = false;
            showOverlay(label, 'The browser refused to play sound: ' + (failure && failure.message || failure) +
                        ' Click to try again.');
        };
        // A run shown paused keeps the sound held. Otherwise the run begins
        // while the output is still starting to run: its first picture at
        // once, its sound held in the worklet until the output runs, and
        // taken off again if the browser refuses.
        let resuming = null;
        try {
            if (!audio) {
                audio = openAudio();
            }
            resuming = stayPaused ? null : resumed(audio);
            if (resuming) {
                resuming.catch(() => {});  // awaited once the run has begun
            }
            await audio.loaded;
        } catch (failure) {
            refused(failure);
            return;
        }
        starting = false;
        try {
            paused = stayPaused;
            begin(at);
        } catch (failure) {
            stop();
            closeAudio();
            showOverlay(START_LABEL, 'The sound could not be started: ' + failure.message + ' Click to try again.');
            return;
        }
        try {
            await resuming;
        } catch (failure) {
            stop();
            refused(failure);
            prepareLater();
        }
    }

    // Plays a run from `at` seconds on the open audio output: a worklet
    // node for it, whose port the engine feeds. The engine is told as soon
    // as the node holds its end of the channel, so that it draws the run's
    // first picture while the node goes onto the audio graph here.
    function begin(at) {
        stop();
        const limit = runPs > 0 ? runPs / PS_PER_SECOND : PAST_THE_END_SECONDS;
        const from = Math.max(0, Math.min(at, limit));
        const node = new AudioWorkletNode(audio.context, 'zanto-card-output', {
            numberOfInputs: 0,
            numberOfOutputs: 1,
            outputChannelCount: [2],
            processorOptions: { rate: cardRate },
        });
        const run = { node, number: ++runs };
        node.port.onmessage = (event) => {
            if (event.data.type === 'drained' && live === run) {
                finish('The end.');
            }
        };
        const channel = new MessageChannel();
        node.port.postMessage({ type: 'port', port: channel.port1 }, [channel.port1]);
        tellLatency();
        engine.postMessage({ type: 'begin', at: from, port: channel.port2, run: run.number, stepping: seekStepping },
                           [channel.port2]);
        seekStepping = false;
        node.connect(audio.gain);
        live = run;
        finished = false;
        heard = { run: run.number, seconds: from, at: audio.context.currentTime };
        overlay.hidden = true;
        controls.hidden = false;
        showPaused();
        setRunning(wantsSound());
        wake();
        showTime(from);
    }

    // Takes the run off the audio graph; the engine stops feeding it, and
    // at the end of a run keeps its last picture and panel.
    function stop(finishedRun = false) {
        if (!live) {
            return;
        }
        live.node.port.onmessage = null;
        live.node.port.postMessage({ type: 'stop' });
        live.node.disconnect();
        live = null;
        engine.postMessage({ type: 'stop', finished: finishedRun });
    }

    function finish(text) {
        // The last picture stays, and with it its panel for H after the end.
        stop(true);
        finished = true;
        showPaused();
        showTime(runPs > 0 ? runPs / PS_PER_SECOND : heardSeconds());
        showOverlay('Play again', text);
        prepareLater();
    }

    // Switches the machine off, as Escape does in the window.
    function switchOff() {
        if (!live) {
            return;
        }
        stop();
        engine.postMessage({ type: 'switchOff' });  // a machine switched off shows nothing
        finish('Switched off.');
    }

    function showOverlay(label, text) {
        startButton.textContent = label;
        startButton.disabled = false;
        overlay.classList.toggle('after-run', finished);
        stage.classList.remove('idle');
        say(text || '');
        overlay.hidden = false;
        startButton.focus();
    }

    // --- controls -------------------------------------------------------

    function clock(seconds) {
        const whole = Math.max(0, Math.floor(seconds));
        return Math.floor(whole / 60) + ':' + String(whole % 60).padStart(2, '0');
    }

    // The time and the bar; before the run's length is known, the time alone.
    function showTime(seconds) {
        const total = runPs / PS_PER_SECOND;
        const text = clock(seconds) + ' / ' + (runPs > 0 ? clock(total) : '\u2026');
        if (timeText.textContent !== text) {
            timeText.textContent = text;
            progress.setAttribute('aria-valuetext', clock(seconds) + (runPs > 0 ? ' of ' + clock(total) : ''));
        }
        if (!dragging && runPs > 0) {
            progress.value = String(Math.min(seconds, total));
        }
    }

    // Seeks to `seconds` of virtual time: while a run plays, at the next
    // frame (several asked for before it make one); otherwise a run starts there.
    // `stepping`: the seek of a step by a frame, from which the next step goes on.
    function seekTo(seconds, stepping = false) {
        seekStepping = stepping;
        const at = Math.max(0, Math.min(seconds, runPs > 0 ? runPs / PS_PER_SECOND : PAST_THE_END_SECONDS));
        if (live) {
            if (seekWanted === null) {
                requestAnimationFrame(() => {
                    const wanted = seekWanted;
                    seekWanted = null;
                    if (live && wanted !== null) {
                        begin(wanted);
                    }
                });
            }
            seekWanted = at;
            showTime(at);
        } else if (loaded && !starting && soundMissing() === null) {
            start(at);
        }
    }

    // PageDown and PageUp: to the beginning of the song's next order, or
    // of the one before, found as the window finds it.
    function seekToOrder(direction) {
        if (!live) {
            return;
        }
        engine.postMessage({ type: 'order', direction, from: seekBase() });
    }

    // The moment a seek by key starts from: the one waiting, or the one heard.
    function seekBase() {
        if (seekWanted !== null) {
            return seekWanted;
        }
        return live ? heardSeconds() : Number(progress.value);
    }

    // While paused, a step to the next frame or back to the one before, as
    // the window's ',' and '.' do: the engine knows the frame shown, and
    // each press is a step from the one a step still under way goes to.
    function step(direction) {
        if (live && paused) {
            engine.postMessage({ type: 'step', direction });
        }
    }

    // The button names what it does: Play while paused and when no run
    // plays (after the end, switched off).
    function showPaused() {
        playButton.textContent = paused || !live ? 'Play' : 'Pause';
        stage.classList.toggle('paused', paused);
        showMediaState();
    }

    function setPaused(value) {
        paused = value;
        showPaused();
        wake();  // paused, the controls stay in view
        if (live) {
            setRunning(wantsSound());
        }
        if (!paused) {
            say('');
        }
    }

    function togglePause() {
        if (live) {
            setPaused(!paused);
        } else if (!overlay.hidden && !startButton.disabled) {
            startButton.click();
        }
    }

    // The volume and the mute are remembered for the next visit (where the
    // browser keeps a page's storage).
    function remember(key, value) {
        try {
            localStorage.setItem('zantofluxer.' + key, JSON.stringify(value));
        } catch (refused) {
            // no storage for this page: not remembered
        }
    }
    function remembered(key) {
        try {
            return JSON.parse(localStorage.getItem('zantofluxer.' + key));
        } catch (refused) {
            return null;
        }
    }

    function setMuted(value) {
        muted = value;
        remember('muted', muted);
        muteButton.textContent = muted ? 'Unmute' : 'Mute';
        muteButton.setAttribute('aria-pressed', String(muted));
        if (audio) {
            audio.gain.gain.value = loudness();
        }
    }

    function setVolume(value) {
        volume = Math.max(0, Math.min(1, value));
        remember('volume', volume);
        volumeSlider.value = String(volume);
        volumeSlider.setAttribute('aria-valuetext', Math.round(volume * 100) + '%');
        if (muted && volume > 0) {
            setMuted(false);
        } else if (audio) {
            audio.gain.gain.value = loudness();
        }
    }

    function setSharp(value) {
        sharp = value;
        sharpButton.setAttribute('aria-pressed', String(sharp));
        place();
    }

    // H: the sync view's panel beside the picture, of the frame shown.
    function setSyncView(value) {
        syncView = value;
        syncButton.setAttribute('aria-pressed', String(syncView));
        place();
    }

    // Full screen, unprefixed or with the older browsers' prefix.
    function fullscreenElement() {
        return document.fullscreenElement || document.webkitFullscreenElement || null;
    }

    function fullscreenAvailable() {
        const enabled = document.fullscreenEnabled ?? document.webkitFullscreenEnabled;
        return Boolean(enabled && (stage.requestFullscreen || stage.webkitRequestFullscreen));
    }

    function leaveFullscreen() {
        const exit = document.exitFullscreen || document.webkitExitFullscreen;
        Promise.resolve(exit && exit.call(document)).catch(() => {});
    }

    function toggleFullscreen() {
        if (fullscreenElement()) {
            leaveFullscreen();
            return;
        }
        if (!fullscreenAvailable()) {
            const whole = !stage.classList.contains('full-window');
            stage.classList.toggle('full-window', whole);
            document.documentElement.classList.toggle('full-window', whole);
            fullscreenButton.setAttribute('aria-pressed', String(whole));
            place();
            return;
        }
        const request = stage.requestFullscreen || stage.webkitRequestFullscreen;
        Promise.resolve(request.call(stage))
            // A phone turns to landscape in full screen where it can.
            .then(() => window.screen.orientation && window.screen.orientation.lock('landscape'))
            .catch(() => {
                if (!fullscreenElement()) {
                    say('The browser refused full screen.');
                }
            });
    }

    // A box over the picture (the keys, a folder's faults) takes the focus
    // to its Close button while open, and gives it back on closing to where
    // it was, so that Space goes on pausing rather than pressing a button
    // that is gone.
    const focusBefore = new Map();
    function openBox(box, close) {
        if (box.hidden) {
            focusBefore.set(box, document.activeElement);
        }
        box.hidden = false;
        close.focus();
    }
    function closeBox(box) {
        const had = box.contains(document.activeElement);
        box.hidden = true;
        const before = focusBefore.get(box);
        focusBefore.delete(box);
        if (had) {
            if (before && before !== document.body && before.isConnected && before.getClientRects().length > 0) {
                before.focus();
            } else {
                document.activeElement.blur();
            }
        }
    }

    function showHelp(value) {
        if (value) {
            openBox(help, helpClose);
        } else {
            closeBox(help);
        }
        keysButton.setAttribute('aria-expanded', String(value));
    }

    // While a run plays, the pointer and the controls fade out when the
    // pointer rests, and come back when it moves.
    const IDLE_MS = 2500;
    let idleTimer = 0;
    function wake() {
        stage.classList.remove('idle');
        clearTimeout(idleTimer);
        idleTimer = setTimeout(() => {
            if (live && !paused && !controls.contains(document.activeElement)) {
                stage.classList.add('idle');
            }
        }, IDLE_MS);
    }
    stage.addEventListener('pointermove', wake);
    stage.addEventListener('pointerdown', wake);
    // A tap (or click) on the controls while they are faded brings them
    // back and presses nothing: a finger cannot see what lies there.
    let wakingPress = false;
    controls.addEventListener('pointerdown', () => {
        wakingPress = stage.classList.contains('idle');
    }, true);
    controls.addEventListener('click', (event) => {
        if (wakingPress) {
            wakingPress = false;
            event.stopPropagation();
            event.preventDefault();
        }
    }, true);

    // The audio output opens before the click, held suspended, so that the
    // click only resumes it: making a context takes tens of milliseconds,
    // more on a busy machine. After a failure it opens again as the button
    // is pressed.
    function openEarly() {
        if (!audio && !starting && soundMissing() === null) {
            try {
                audio = openAudio();
            } catch (refused) {
                // the click tries again and says why
            }
        }
    }
    // The press on the start button also has the output start running:
    // a context takes milliseconds, more on a busy machine, to run, and
    // those pass while the button is held down. The click's start awaits
    // that resume, and says why if it was refused. (A press let go of off
    // the button leaves the output running with nothing to play.)
    function pressStart() {
        openEarly();
        if (audio && loaded && !starting) {
            audio.resuming = audio.context.resume();
            audio.resuming.catch(() => {});  // told by the click that awaits it
        }
    }
    // The resume under way since the press, or one now.
    function resumed(opened) {
        const resuming = opened.resuming || opened.context.resume();
        opened.resuming = null;
        return resuming;
    }
    startButton.addEventListener('pointerdown', pressStart);
    startButton.addEventListener('click', () => start(finished ? 0 : linkedMoment()));
    playButton.addEventListener('click', togglePause);
    muteButton.addEventListener('click', () => setMuted(!muted));
    volumeSlider.addEventListener('input', () => setVolume(Number(volumeSlider.value)));
    sharpButton.addEventListener('click', () => setSharp(!sharp));
    syncButton.addEventListener('click', () => setSyncView(!syncView));
    fullscreenButton.addEventListener('click', toggleFullscreen);
    keysButton.addEventListener('click', () => showHelp(help.hidden));
    helpClose.addEventListener('click', () => showHelp(false));
    window.addEventListener('resize', place);
    // The overlay keeps clear of the controls, whatever their height.
    const controlsHeight = () => {
        stage.style.setProperty('--controls-height', controls.hidden ? '0px' : controls.offsetHeight + 'px');
    };
    if (window.ResizeObserver) {
        new ResizeObserver(controlsHeight).observe(controls);
    }
    new MutationObserver(controlsHeight).observe(controls, { attributes: true, attributeFilter: ['hidden'] });
    // A button clicked with the pointer lets go of the focus, so that Space
    // goes on pausing rather than pressing that button again; from the
    // keyboard (a click of no pointer) the focus stays.
    controls.addEventListener('click', (event) => {
        const button = event.target.closest('button');
        if (button && event.detail > 0) {
            button.blur();
        }
    });

    // The bar seeks where it is clicked and follows a drag: one seek per step.
    progress.addEventListener('pointerdown', () => { dragging = true; });
    window.addEventListener('pointerup', () => { dragging = false; });
    progress.addEventListener('input', () => seekTo(Number(progress.value)));
    // Its own arrow keys are the page's (5 s), not the bar's.
    progress.addEventListener('keydown', (event) => {
        if (event.key.startsWith('Arrow') || event.key === 'Home' || event.key === 'End' ||
            event.key === 'PageUp' || event.key === 'PageDown') {
            event.preventDefault();
        }
    });

    // A double-click on the picture toggles full screen; the second click of
    // a double-click on the start button, landing on the picture once the
    // button has gone, does not: both presses must land on the picture.
    document.addEventListener('pointerdown', (event) => {
        pressed = [pressed[1], event.target];
    }, true);
    screen.addEventListener('dblclick', () => {
        if (pressed[0] === screen && pressed[1] === screen) {
            toggleFullscreen();
        }
    });

    // The keys and their actions, from the program's table of keys (the
    // module's zf_key_table), shared with the window: each press is
    // { key, modifier, action }, each line of the list of keys { keys,
    // meaning, repeats, presses }.
    let keyPresses = [];
    let repeating = new Set();  // the actions a key held down repeats
    let keySteps = { jump: 5, fine: 1, volume: 0.1 };
    function takeKeyTable(table) {
        const lines = table.lines;
        keySteps = { jump: table.jump_seconds, fine: table.fine_jump_seconds, volume: 1 / table.volume_steps };
        keyPresses = lines.flatMap((line) => line.presses);
        repeating = new Set(lines.filter((line) => line.repeats)
            .flatMap((line) => line.presses.map((press) => press.action)));
        const list = element('key-list');
        const items = [];
        for (const line of lines.filter((line) => line.media !== 'window')) {
            const term = document.createElement('dt');
            term.textContent = line.keys;
            const meaning = document.createElement('dd');
            meaning.textContent = line.meaning;
            items.push(term, meaning);
        }
        list.prepend(...items);
    }

    // The action of a key press, as the window finds it: Control and the
    // system's key take every key away; with Alt only a press with Alt
    // counts; with Shift a press with Shift first, then the key's plain one.
    function actionFor(event) {
        if (event.ctrlKey || event.metaKey) {
            return null;
        }
        const key = event.key === 'Spacebar' ? ' ' : event.key.length === 1 ? event.key.toLowerCase() : event.key;
        const wanted = event.altKey ? 'alt' : event.shiftKey ? 'shift' : 'none';
        let plain = null;
        for (const press of keyPresses) {
            if (press.key === key && press.modifier === wanted) {
                return press.action;
            }
            if (press.key === key && wanted === 'shift' && press.modifier === 'none' && plain === null) {
                plain = press.action;
            }
        }
        return plain;
    }

    // Escape: the box over the picture first, then full screen (in which
    // the browser itself takes the first Escape out of it), then the machine.
    function escape() {
        if (!help.hidden) {
            showHelp(false);
        } else if (!studioBox.hidden) {
            closeBox(studioBox);
        } else if (!faultsBox.hidden) {
            hideFaults();
        } else if (fullscreenElement()) {
            leaveFullscreen();
        } else if (stage.classList.contains('full-window')) {
            toggleFullscreen();
        } else {
            switchOff();
        }
    }

    // What each action of the table does on the page.
    const ACTIONS = {
        pause: () => togglePause(),
        back: () => seekTo(seekBase() - keySteps.jump),
        on: () => seekTo(seekBase() + keySteps.jump),
        back_fine: () => seekTo(seekBase() - keySteps.fine),
        on_fine: () => seekTo(seekBase() + keySteps.fine),
        to_start: () => seekTo(0),
        // Before the run's length is known, past any end: the run plays to its own.
        to_end: () => seekTo(PAST_THE_END_SECONDS),
        previous_order: () => seekToOrder(-1),
        next_order: () => seekToOrder(1),
        step_back: () => step(-1),
        step_on: () => step(1),
        louder: () => setVolume(volume + keySteps.volume),
        softer: () => setVolume(volume - keySteps.volume),
        mute: () => setMuted(!muted),
        full_screen: () => toggleFullscreen(),
        sharp: () => setSharp(!sharp),
        sync_view: () => setSyncView(!syncView),
        keys: () => showHelp(help.hidden),
        switch_off: () => escape(),
    };

    document.addEventListener('keydown', (event) => {
        const action = actionFor(event);
        if (action === null || !(action in ACTIONS)) {
            return;
        }
        const onControl = event.target instanceof HTMLButtonElement ||
                          (event.target instanceof HTMLInputElement && event.target !== progress);
        // Space on a focused control, and Left and Right on the volume's
        // slider, are that control's own.
        const jump = ['back', 'on', 'back_fine', 'on_fine'].includes(action);
        if ((action === 'pause' && onControl) || (jump && event.target === volumeSlider)) {
            return;
        }
        // A held key acts once, but for those that go on (seeks, steps, the volume).
        if (!event.repeat || repeating.has(action)) {
            ACTIONS[action]();
        }
        event.preventDefault();
    });
    document.addEventListener('visibilitychange', () => {
        if (live) {
            setRunning(wantsSound());
        }
    });
    document.addEventListener('fullscreenchange', place);
    document.addEventListener('webkitfullscreenchange', place);

    // --- an asset folder of one's own -------------------------------------

    // The names of the files the demo reads from a folder, relative to it.
    function assetFileNames() {
        return assetFiles;
    }

    // Those files and the maker's facts file: what the page reads of a folder.
    function folderFileNames() {
        return new Set([...assetFileNames(), built.factsFile]);
    }

    // The folders that hold the demo's files: the ones a dropped folder is
    // walked into.
    function assetFolderNames() {
        return new Set(assetFileNames().filter((name) => name.includes('/'))
            .map((name) => name.slice(0, name.lastIndexOf('/'))));
    }

    // The files a folder picker gives, each named by its path from the top
    // of the chosen folder: { name of that folder, Map of the demo's files,
    // the listing: every file and the folders above them }.
    function pickedFolder(list) {
        const wanted = folderFileNames();
        const files = new Map();
        const listed = new Map();  // path: is a folder
        let top = '';
        for (const file of list) {
            const parts = (file.webkitRelativePath || file.name).split('/');
            top = top || (parts.length > 1 ? parts[0] : '');
            const path = parts.slice(parts.length > 1 ? 1 : 0);
            for (let i = 1; i < path.length; i++) {
                listed.set(path.slice(0, i).join('/'), true);
            }
            const name = path.join('/');
            listed.set(name, false);
            if (wanted.has(name)) {
                files.set(name, file);
            }
        }
        const entries = [...listed].map(([name, folder]) => ({ name, folder }));
        return { name: top || 'the folder', files, entries };
    }

    // The entries of a folder of the file system's entries, all of them
    // (they come a batch at a time).
    async function folderEntries(folder) {
        const reader = folder.createReader();
        const all = [];
        for (;;) {
            const batch = await new Promise((resolve) => reader.readEntries(resolve, () => resolve([])));
            if (batch.length === 0) {
                return all;
            }
            all.push(...batch);
        }
    }

    // A folder dropped on the page (a file system entry): its listing, walked
    // into the folders that hold the demo's files only, and the demo's files.
    async function droppedFolder(entry) {
        const wanted = folderFileNames();
        const walked = assetFolderNames();
        const files = new Map();
        const entries = [];
        const walk = async (folder, prefix) => {
            for (const child of await folderEntries(folder)) {
                const name = prefix + child.name;
                entries.push({ name, folder: child.isDirectory });
                if (child.isDirectory && walked.has(name)) {
                    await walk(child, name + '/');
                } else if (child.isFile && wanted.has(name)) {
                    const file = await new Promise((resolve) => child.file(resolve, () => resolve(null)));
                    if (file) {
                        files.set(name, file);
                    }
                }
            }
        };
        await walk(entry, '');
        return { name: entry.name, files, entries, source: { entry } };
    }

    // The box over the picture with a folder's faults, and below them what
    // the demo does not read of it (which is no fault).
    function showFaults(title, lines, warnings = []) {
        faultsTitle.textContent = title;
        const items = (texts) => texts.map((line) => {
            const item = document.createElement('li');
            item.textContent = line;
            return item;
        });
        faultList.replaceChildren(...items(lines));
        faultList.hidden = lines.length === 0;
        warningList.replaceChildren(...items(warnings));
        warningsTitle.hidden = warningList.hidden = warnings.length === 0;
        openBox(faultsBox, faultsClose);
    }

    function hideFaults() {
        closeBox(faultsBox);
    }

    // Reads a folder's files: { name, bytes } of each.
    async function folderContents(folder) {
        const contents = [];
        for (const [name, file] of folder.files) {
            contents.push({ name, bytes: new Uint8Array(await file.arrayBuffer()) });
        }
        return contents;
    }

    // Hands a folder (its name, listing and `contents`) to the studio's
    // module, which checks it as the native program's --check-assets does:
    // { faults, warnings }, one line each. (The page's own module, the
    // engine's, takes a folder through a message.)
    function handFolder(module, folder, contents) {
        return zantoHandFolder(module, folder.name, folder.entries, contents.map((file) => [file.name, file.bytes]));
    }

    // The fit folder in play ({ folder, contents }), which the studio saves
    // and a reload reads again; null for the page's own image.
    let atHand = null;

    // Hands a folder's files to the engine, whose module checks them as the
    // native program's --check-assets does; a fit folder is played from
    // `at` seconds (a reload: the moment in play, paused if it was; the
    // run's length learnt anew for the bar), and the faults of an unfit one
    // are listed, the image in use kept. A faulty demo.txt is found first:
    // the folder's own faults are then told by the studio's module, so that
    // the engine keeps the image in play.
    let folderChecked = null;  // resolves with the engine's word on the folder handed over
    let folderTaking = false;  // a folder is being read and checked
    async function playFolder(folder, options) {
        if (!loaded || folderTaking) {
            return;
        }
        folderTaking = true;
        try {
            await takeFolder(folder, options);
        } finally {
            folderTaking = false;
        }
    }

    async function takeFolder(folder, { at = 0, reload = false } = {}) {
        // What is read now is what plays: a change from here on is the next reload's.
        const stamp = folder.source ? stampOf(folder) : '';
        const contents = await folderContents(folder);
        const factsLines = await factsFaults(folder, contents);
        let faults;
        let warnings;
        if (factsLines.length > 0) {
            ({ faults, warnings } = handFolder((await loadStudio()).instance, folder, contents));
        } else {
            const checked = new Promise((resolve) => { folderChecked = resolve; });
            engine.postMessage({ type: 'folder', name: folder.name, entries: folder.entries,
                                 files: contents.map((file) => [file.name, file.bytes.slice()]) });
            ({ faults, warnings } = await checked);
            folderChecked = null;
        }
        // From the engine's word on a fit folder to its run's start nothing
        // waits, so that the length the engine learns of it comes after.
        faults.push(...factsLines);
        watchStamp = stamp;
        if (faults.length > 0) {
            showFaults('"' + folder.name + '" cannot be played: ' + faults.length +
                       (faults.length === 1 ? ' fault' : ' faults') +
                       (live || finished ? ' (the demo plays on as it was)' : ''), faults, warnings);
            return;
        }
        atHand = { folder, contents };
        watched = folder.source ?? null;
        reloadButton.hidden = false;
        if (warnings.length > 0) {
            showFaults('"' + folder.name + '" is fit and plays', [], warnings);
        } else if (!reload || !faultsBox.hidden) {
            hideFaults();
        }
        const wasPaused = reload && paused;
        // A reload of a run in play goes on from the moment heard now, which
        // the run played on to while the folder was read and checked.
        const from = reload && live ? seekBase() : at;
        stop();
        finished = false;
        runPs = 0;
        showTime(0);
        if (soundMissing() === null && !starting) {
            await start(from, { stayPaused: wasPaused });
        } else {
            showOverlay(START_LABEL, '');
        }
    }

    // During a run the picker is behind the controls' Folder button.
    folderButton.addEventListener('click', () => folderInput.click());
    folderInput.addEventListener('change', () => {
        const folder = pickedFolder(folderInput.files);
        folderInput.value = '';
        const at = reloadWanted && live ? seekBase() : 0;
        const again = reloadWanted;
        reloadWanted = false;
        playFolder(folder, { at, reload: again });
    });
    faultsClose.addEventListener('click', hideFaults);
    // A folder dragged over the page is taken where it is let go.
    document.addEventListener('dragover', (event) => {
        event.preventDefault();
        stage.classList.add('dragging');
    });
    document.addEventListener('dragleave', () => stage.classList.remove('dragging'));
    document.addEventListener('drop', (event) => {
        event.preventDefault();
        stage.classList.remove('dragging');
        const item = event.dataTransfer.items && event.dataTransfer.items[0];
        const entry = item && item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
        if (entry && entry.isDirectory) {
            droppedFolder(entry).then(playFolder);
        } else if (event.dataTransfer.files.length > 0 && event.dataTransfer.files[0].webkitRelativePath) {
            playFolder(pickedFolder(event.dataTransfer.files));
        } else {
            showFaults('Drop a folder', ['Drop the asset folder itself (the one holding textures, font, ' +
                                          'palettes, music and text), not a file from it.']);
        }
    });

    // --- a link to a moment -------------------------------------------------

    // #t=SECONDS in the page's address: the start button plays from there.
    function linkedMoment() {
        const found = /^#t=(\d+(\.\d+)?)$/.exec(location.hash);
        return found ? Number(found[1]) : 0;
    }

    // The page's address with the moment in play, to the tenth of a second.
    function momentLink() {
        const seconds = Math.floor((live ? seekBase() : Number(progress.value)) * 10) / 10;
        return location.href.replace(/#.*$/, '') + '#t=' + seconds.toFixed(1);
    }

    element('copy-link').addEventListener('click', async () => {
        const link = momentLink();
        history.replaceState(null, '', link);
        try {
            await navigator.clipboard.writeText(link);
            say('Copied the link to this moment: ' + link);
        } catch (refused) {
            say('The link to this moment (the browser did not let the page copy it): ' + link);
        }
    });

    // --- media keys and the system's controls --------------------------------

    const session = navigator.mediaSession;
    let mediaShownAt = 0;
    function showMediaState() {
        if (!session) {
            return;
        }
        session.playbackState = live ? (paused ? 'paused' : 'playing') : 'none';
    }
    // The position the system shows, a few times a second at most.
    function showMediaPosition(seconds) {
        const now = performance.now();
        if (!session || !session.setPositionState || runPs === 0 || now - mediaShownAt < 250) {
            return;
        }
        mediaShownAt = now;
        const duration = runPs / PS_PER_SECOND;
        try {
            session.setPositionState({ duration, playbackRate: 1, position: Math.min(duration, Math.max(0, seconds)) });
        } catch (refused) {
            // a position the browser does not take is left out
        }
    }
    if (session) {
        if (window.MediaMetadata) {
            session.metadata = new MediaMetadata({ title: element('title').textContent,
                artwork: [{ src: document.querySelector('link[rel="icon"]').href, sizes: '32x32', type: 'image/png' }] });
        }
        const handlers = {
            play: () => { if (live && paused) { setPaused(false); } else if (!live) { togglePause(); } },
            pause: () => { if (live && !paused) { setPaused(true); } },
            seekbackward: (details) => seekTo(seekBase() - (details.seekOffset || keySteps.jump)),
            seekforward: (details) => seekTo(seekBase() + (details.seekOffset || keySteps.jump)),
            seekto: (details) => seekTo(details.seekTime),
            previoustrack: () => seekToOrder(-1),
            nexttrack: () => seekToOrder(1),
            stop: () => switchOff(),
        };
        for (const [action, handler] of Object.entries(handlers)) {
            try {
                session.setActionHandler(action, handler);
            } catch (unknown) {
                // an action this browser does not have
            }
        }
    }

    // --- live reload -------------------------------------------------------

    // A folder chosen once is read again when its files change, and played
    // at the same moment; its faults are listed as they come, the run in
    // play going on. A folder dropped on the page, or opened with the
    // browser's directory access (where it has it), is looked at every
    // second; one from the picker cannot be read again (the browser keeps
    // what it read), so Reload asks for it again.
    const WATCH_MS = 1000;
    const reloadButton = element('reload');
    const watchButton = element('watch-folder');
    let watched = null;      // { entry } or { handle } of the folder at hand
    let watchStamp = '';     // the sizes and times of its files when last read
    let reloading = false;

    // The folder behind a directory handle: its listing (walked where the
    // demo reads) and the demo's files, as droppedFolder reads an entry.
    async function handleFolder(handle) {
        const wanted = folderFileNames();
        const walked = assetFolderNames();
        const files = new Map();
        const entries = [];
        const walk = async (folder, prefix) => {
            for await (const child of folder.values()) {
                const name = prefix + child.name;
                const isFolder = child.kind === 'directory';
                entries.push({ name, folder: isFolder });
                if (isFolder && walked.has(name)) {
                    await walk(child, name + '/');
                } else if (!isFolder && wanted.has(name)) {
                    files.set(name, await child.getFile());
                }
            }
        };
        await walk(handle, '');
        return { name: handle.name, files, entries, source: { handle } };
    }

    async function readAgain(source) {
        return source.handle ? handleFolder(source.handle) : droppedFolder(source.entry);
    }

    // What changes when a file of the folder does: the listing, each file's
    // size and time, of a folder as read, and of the one at `source` now.
    function stampOf(folder) {
        const files = [...folder.files].map(([name, file]) => `${name}:${file.size}:${file.lastModified}`);
        return JSON.stringify([folder.entries.map((entry) => entry.name).sort(), files.sort()]);
    }

    async function folderStamp(source) {
        try {
            return stampOf(await readAgain(source));
        } catch (gone) {
            return 'unreadable';
        }
    }

    // Reads the folder at hand again and plays it at the moment in play.
    async function reload() {
        if (reloading) {
            return;
        }
        if (!watched) {
            folderInput.click();  // from the picker: chosen again
            reloadWanted = true;
            return;
        }
        reloading = true;
        try {
            const at = live ? seekBase() : finished ? runPs / PS_PER_SECOND : 0;
            await playFolder(await readAgain(watched), { at, reload: true });
        } catch (failure) {
            showFaults('The folder cannot be read again', [String(failure && failure.message || failure)]);
        } finally {
            reloading = false;
        }
    }
    let reloadWanted = false;  // the picker was opened by Reload

    setInterval(async () => {
        if (!watched || reloading || !loaded || starting) {
            return;
        }
        const stamp = await folderStamp(watched);
        if (stamp !== watchStamp && stamp !== 'unreadable') {
            reload();
        }
    }, WATCH_MS);

    reloadButton.addEventListener('click', reload);
    watchButton.hidden = typeof window.showDirectoryPicker !== 'function';
    watchButton.addEventListener('click', async () => {
        let handle;
        try {
            handle = await window.showDirectoryPicker({ mode: 'read' });
        } catch (cancelled) {
            return;
        }
        playFolder(await handleFolder(handle));
    });

    // --- the studio ---------------------------------------------------------

    // Saves of what plays (the folder at hand, or the page's own image): the
    // native program's files, made by the studio (studio.js beside the
    // page), loaded the first time something is saved.
    const studioBox = element('studio');
    const studioStatus = element('studio-status');
    let studio = null;  // { api, instance } once loaded

    function loadStudio() {
        if (!studio) {
            studio = new Promise((resolve, reject) => {
                document.addEventListener('zanto-studio', (event) => resolve(event.detail), { once: true });
                const script = document.createElement('script');
                script.src = 'studio.js';
                script.onerror = () => reject(new Error('the studio (studio.js) is not beside this page'));
                document.head.append(script);
            }).then(async (api) => ({ api, instance: await api.create({}) }));
            studio.catch(() => { studio = null; });
        }
        return studio;
    }

    // The studio's instance holding what plays now, and its saves.
    async function studioAtHand() {
        const { api, instance } = await loadStudio();
        const factsName = built.factsFile;
        let factsFile = null;
        if (atHand) {
            const { faults } = handFolder(instance, atHand.folder, atHand.contents);
            if (faults.length > 0) {
                throw new Error(faults[0]);
            }
            factsFile = atHand.contents.find((file) => file.name === factsName) ?? null;
        } else {
            // An exported page's own image; none: the built-in one.
            const text = document.getElementById('zanto-data-image').textContent.trim();
            if (text !== '') {
                const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
                instance.HEAPU8.set(bytes, instance._zf_image_buffer(bytes.length));
                instance._zf_take_image();
            }
        }
        const saves = api.saves(instance);
        saves.facts(factsFile ? factsFile.bytes : null, atHand ? atHand.folder.name : 'assets');
        return { api, instance, saves };
    }

    // The faults of the folder's demo.txt, which only exports read: checked
    // by the studio (loaded for it) as the native check does.
    async function factsFaults(folder, contents) {
        const factsName = built.factsFile;
        const facts = contents.find((file) => file.name === factsName);
        if (!facts) {
            return [];
        }
        try {
            const { api, instance } = await loadStudio();
            return api.saves(instance).facts(facts.bytes, folder.name).faults;
        } catch (failure) {
            return [folder.name + '/' + factsName + ': not checked: ' + (failure && failure.message || failure)];
        }
    }

    function download(bytes, name, type) {
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob([bytes], { type }));
        link.download = name;
        document.body.append(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    }

    function saveName() {
        return (atHand ? atHand.folder.name : 'zantofluxer').replace(/[^A-Za-z0-9._-]+/g, '-');
    }

    // The moment in play, in whole milliseconds (paused, the moment shown).
    function shownMilliseconds() {
        return Math.floor((live ? seekBase() : Number(progress.value)) * 1000);
    }

    const SAVES = {
        'save-page': async ({ saves }) => {
            const response = await fetch('zantofluxer.html').catch(() => null);
            if (!response || !response.ok) {
                throw new Error('the page to export (zantofluxer.html) cannot be read beside this page; ' +
                                'open the page from a web server');
            }
            download(saves.page(new Uint8Array(await response.arrayBuffer())), saveName() + '.html', 'text/html');
        },
        'save-dos': async ({ saves }) => download(saves.dos(), saveName().slice(0, 8).toUpperCase() + '.EXE',
                                                  'application/octet-stream'),
        'save-wav': async ({ saves }) => download(saves.wav(), saveName() + '.wav', 'audio/wav'),
        'save-png': async ({ saves }) => {
            const ms = shownMilliseconds();
            download(saves.screenshot(ms), `${saveName()}-${(ms / 1000).toFixed(3)}.png`, 'image/png');
        },
        'save-csv': async ({ saves }) => download(saves.timeline(), saveName() + '.csv', 'text/csv'),
        'save-video': async ({ api, instance }) => {
            const bytes = await api.video(instance, api.muxer, {
                runPs, progress: (part) => { studioStatus.textContent = 'Making the video: ' + Math.round(part * 100) + '%'; },
            });
            download(bytes, saveName() + '.webm', 'video/webm');
        },
    };
    let saving = false;
    for (const [id, save] of Object.entries(SAVES)) {
        element(id).addEventListener('click', async () => {
            if (saving) {
                return;
            }
            saving = true;
            studioStatus.textContent = 'Saving\u2026';
            try {
                await save(await studioAtHand());
                studioStatus.textContent = 'Saved.';
            } catch (failure) {
                studioStatus.textContent = 'Not saved: ' + (failure && failure.message || failure);
            } finally {
                saving = false;
            }
        });
    }
    element('save-video').hidden = typeof VideoEncoder === 'undefined' || typeof AudioEncoder === 'undefined';
    element('open-studio').addEventListener('click', () => {
        if (studioBox.hidden) {
            openBox(studioBox, element('studio-close'));
        } else {
            closeBox(studioBox);
        }
    });
    element('studio-close').addEventListener('click', () => closeBox(studioBox));

    // --- the engine -------------------------------------------------------

    let engineUrl = null;  // the worker's script, until it has loaded
    // What the module tells of itself: its version, its source's address,
    // the name of a folder's file of the maker's facts.
    let built = { version: '', source: '', factsFile: '' };
    // What the engine tells.
    const FROM_ENGINE = {
        loaded: (m) => {
            const image = dataImageText(m.imageLimit);
            if (image.fault !== null) {
                FROM_ENGINE.failed({ message: image.fault });
                return;
            }
            engine.postMessage({ type: 'image', text: image.text });
            loaded = true;
            built = { version: m.version, source: m.source, factsFile: m.factsFile };
            if (engineUrl !== null) {
                URL.revokeObjectURL(engineUrl);  // the worker has it all by now
                engineUrl = null;
            }
            assetFiles = m.assetFiles;
            takeKeyTable(JSON.parse(m.keys));
            // The panel's canvas takes the module's size before it goes to the engine.
            panel.width = m.panel[0];
            panel.height = m.panel[1];
            if (engine instanceof Worker) {
                const offscreen = panel.transferControlToOffscreen();
                engine.postMessage({ type: 'panel', canvas: offscreen }, [offscreen]);
            } else {
                engine.postMessage({ type: 'panel' });
            }
            place();
        },
        failed: (m) => {
            startButton.textContent = 'Cannot start';
            say('The demo could not be loaded: ' + m.message);
        },
        ready: (m) => {
            cardRate = m.rate;
            ready();
        },
        length: (m) => {
            runPs = m.seconds * PS_PER_SECOND;
            progress.max = String(m.seconds);
            showTime(live ? seekBase() : finished ? m.seconds : 0);
        },
        time: (m) => {
            if (live && m.run === live.number && audio) {
                heard = { run: m.run, seconds: m.seconds, at: audio.context.currentTime };
                if (seekWanted === null) {
                    showTime(m.seconds);
                }
                showMediaPosition(m.seconds);
                tellLatency();
            }
        },
        placed: (m) => applyPlaced(m.rects),
        seek: (m) => seekTo(m.at, Boolean(m.stepping)),
        folder: (m) => folderChecked && folderChecked(m),
    };
    function fromEngine(event) {
        const handler = FROM_ENGINE[event.data.type];
        if (handler) {
            handler(event.data);
        }
    }

    // The engine in a worker of its own (`zantoWorker`), where the browser
    // can draw from a worker; otherwise on this thread.
    function startEngine() {
        const inWorker = !ENGINE_IN_PAGE && typeof Worker === 'function' && typeof OffscreenCanvas === 'function' &&
                         typeof screen.transferControlToOffscreen === 'function';
        const pageUrl = location.href;
        const settings = {
            type: 'start',
            hardwareSeam: HARDWARE_SEAM,
            lead: LEAD_SECONDS,
        };
        if (inWorker) {
            const made = zantoWorker(pageUrl);
            engine = made.worker;
            engineUrl = made.url;
            engine.onmessage = fromEngine;
            engine.onerror = (event) => FROM_ENGINE.failed({ message: event.message || 'the engine failed' });
            const offscreen = screen.transferControlToOffscreen();
            engine.postMessage({ ...settings, screen: offscreen }, [offscreen]);
        } else {
            const channel = new MessageChannel();
            const createZantofluxer = zantoModuleSource();
            zantoEngine(channel.port2, () => createZantofluxer(), { screen, panel });
            engine = channel.port1;
            engine.onmessage = fromEngine;
            engine.postMessage(settings);
        }
    }

    function ready() {
        if (!fullscreenAvailable()) {
            // Where elements cannot go full screen (phones of one maker),
            // the picture takes the whole window instead.
            fullscreenButton.textContent = 'Full window';
        }
        const volumeBefore = remembered('volume');
        if (typeof volumeBefore === 'number') {
            setVolume(volumeBefore);
        }
        setMuted(remembered('muted') === true);
        element('version').textContent = built.version;
        const source = built.source;
        if (source !== '') {
            const link = document.createElement('a');
            link.href = source;
            link.textContent = 'Its source';
            element('source-link').append(' ', link, '.');
        }
        const missing = soundMissing();
        if (missing !== null) {
            startButton.textContent = 'No sound, no demo';
            say(missing);
            return;
        }
        showOverlay(START_LABEL, '');
        openEarly();
    }

    // An exported page carries its own data image, which the engine's
    // module checks as the native program checks an asset folder. A holder
    // longer than any image's text (`limit` bytes of image) is refused by its
    // length alone, before its text is read. The fault, or null and the text.
    function dataImageText(limit) {
        const damaged = (why) => 'the data image this page carries is damaged (' + why + ')';
        const holder = document.getElementById('zanto-data-image');
        const longest = Math.ceil(limit / 3) * 4 + 1024;
        let length = 0;
        for (let node = holder.firstChild; node !== null && length <= longest; node = node.nextSibling) {
            length += node.nodeType === Node.TEXT_NODE ? node.length : 0;
        }
        if (length > longest) {
            return { fault: damaged('larger than any data image') };
        }
        return { fault: null, text: holder.textContent.trim() };
    }

    if (typeof WebAssembly !== 'object') {
        startButton.textContent = 'Cannot start';
        say('This browser cannot run WebAssembly, which the demo\'s emulated PC needs.');
    } else {
        startEngine();
    }
})();
