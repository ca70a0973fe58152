// vga.js -- the page: one machine that outlives each program, its screen on the canvas, a prompt
// and buttons to run the programs, and window.vga for people who embed the page and for tests.
// What has no DOM is in modules of its own: the replay engine (replay.js), clips (clips.js; their
// files, clip.js, loaded when a clip is made), the screenshot's PNG (png.js), keys (keys.js) and
// loading (load.js). The build bundles them with the page into one classic script (page.js), so
// that a page opened as a file still says what to do.
import { createClipper } from './clips.js';
import { keyCode, keyName, PRESSED, RELEASED } from './keys.js';
import { fetchBytes, loadScript, unpackFiles } from './load.js';
import { png } from './png.js';
import { createReplay } from './replay.js';

(() => {
  const NOT_READY = 'the page is not ready yet';

  const params = new URLSearchParams(location.search);
  const paced = params.get('pace') !== 'off';
  const canvas = document.getElementById('screen');
  const monitor = document.getElementById('monitor');
  const messageBox = document.getElementById('message');
  const command = document.getElementById('command');
  const buttons = document.getElementById('programs');
  const display = VgaDisplay.create({
    canvas, monitor, crt: document.getElementById('crt'), note: document.getElementById('note'),
    stats: document.getElementById('stats'), settings: document.getElementById('settings'),
    toggle: document.getElementById('display'),
  }, params, sayToo);

  let programs = null;     // programs.json: each program, the files it reads from its current directory, what it does
  let machine = null;      // the page's machine module, once powered on: where the machine lives between programs
  let layout = null;       // where a screen's parts are, from the machine module
  let current = null;      // the module whose machine is the page's now: machine, or the program on the screen
  let replay = null;       // the replay engine (replay.js): the last program run, its tape and its copies
  let clipper = null;      // clips of its tape (clips.js)
  let frozen = null;       // the screen shown while a seek runs to its frame unseen
  let onframeFailed = false;  // said once a run
  let frames = 0;
  const loaded = new Map();  // program name -> Promise of {factory, wasm, files ([name, bytes])}

  // ---- the machine, in whichever module holds it (each exports the same functions for it)

  const machineBytes = (module) => module.HEAPU8.subarray(module._vga_machine(), module._vga_machine() + module._vga_machine_size());

  function copyMachine(from, to) {
    to.HEAPU8.set(machineBytes(from), to._vga_machine());
  }

  // The published screen of the machine where it is now; while a seek runs unseen, the one shown.
  function publishedScreen() {
    if (frozen) return frozen;
    const start = current._vga_published_screen();
    return current.HEAPU8.subarray(start, start + layout.screenSize);
  }

  // ---- messages

  function say(text) {
    messageBox.textContent = text;
    messageBox.hidden = !text;
  }

  // Said after what is said already.
  function sayToo(text) {
    say(messageBox.textContent ? `${messageBox.textContent} ${text}` : text);
  }

  // ---- running programs

  // A program's module, compiled once; each run instantiates it afresh.
  function load(name) {
    if (!loaded.has(name)) {
      const files = programs[name].files;
      const promise = Promise.all([
        loadScript(`${name}.js`).then(() => window[`vga_${name}`]),
        fetchBytes(`${name}.wasm`).then((bytes) => WebAssembly.compile(bytes)),
        files.length ? fetchBytes(`${name}.files`).then((pack) => unpackFiles(pack, files, `${name}.files`)) : [],
      ]).then(([factory, wasm, contents]) => ({ factory, wasm, files: contents }));
      promise.catch(() => loaded.delete(name));  // a later run tries again
      loaded.set(name, promise);
    }
    return loaded.get(name);
  }

  // A module's instantiation from its compiled WebAssembly; failed tells why it could not be.
  function instantiate(wasm, failed) {
    return (imports, receive) => {
      WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm), failed);
      return {};
    };
  }

  // A caller's onframe that throws is reported once a run, and the program goes on.
  function handlerFailed(frame, error) {
    if (onframeFailed) return;
    onframeFailed = true;
    const name = replay.timeline.name;
    console.error(`vga.onframe failed at frame ${frame} of ${name}; the program goes on:`, error);
    say(`vga.onframe failed at frame ${frame} of ${name} (${error?.message ?? error}); the program goes on.`);
  }

  // The module whose frame the engine is handed now, and its whole published screen (text mode's
  // cells and cursor too): a clip encodes it, as vga record does.
  let framed = null;
  function framedScreen() {
    const at = framed._vga_published_screen();
    return framed.HEAPU8.subarray(at, at + layout.screenSize);
  }

  // The replay engine's machine: each copy of a program a fresh instance of its module, working
  // on a machine of its own, that the page gives back to its machine when it is the copy on the
  // screen and ends.
  function launch(name, copy) {
    let module = null;
    let gone = false;
    const program = {
      load: (state) => module.HEAPU8.set(state, module._vga_machine()),
      pushKey: (code) => module._vga_push_key(code),
      keysRoom: () => module._vga_keys_room(),
      paused: () => Boolean(module._vga_paused()),
      pause: () => module._vga_pause(),
      resume: () => module._vga_resume(),
      step: (n) => module._vga_step(n),
      setPaced: (on) => module._vga_set_paced(on),
      abandon() {
        gone = true;
        module._vga_abandon();
        if (current === module) current = machine;
      },
    };
    const host = {
      attach() {
        const paced = copy.attach(program);
        if (copy.onScreen && !gone) {
          current = module;
          display.programStarted();
        }
        return paced;
      },
      detach() {
        if (current !== module) return;
        copyMachine(module, machine);
        current = machine;
      },
      // A replay for a clip takes the page's turn in short spells only while a program plays on
      // the screen, so that it stays smooth; else in long ones, which lose less to the timers.
      frame(pixels, palette) {
        framed = module;
        try {
          const shown = copy.frame(module.HEAPU8.subarray(pixels, pixels + 64000), module.HEAPU8.subarray(palette, palette + 768));
          return copy.onScreen ? shown : Boolean(replay.running && !replay.paused);
        } finally {
          framed = null;
        }
      },
      keysWanted: () => copy.keysWanted(),
      displayRate: () => copy.onScreen && display.rate === 'display',
      nextRefresh: (wake) => display.nextRefresh(wake),
    };
    const stopped = (error) => {
      if (current === module) {  // stopped mid-run: the machine as it was then
        copyMachine(module, machine);
        current = machine;
      }
      copy.fail(error);
    };
    load(name).then((loaded) => {
      const settings = {
        vgaHost: host,
        thisProgram: name,
        instantiateWasm: instantiate(loaded.wasm, stopped),
        preRun: [(m) => { for (const [file, bytes] of loaded.files) m.FS.writeFile(file, bytes); }],
        print: (line) => console.log(`${name}: ${line}`),
        printErr: (line) => console.warn(`${name}: ${line}`),
        onExit: (status) => copy.exit(status),
        onAbort: (what) => stopped(new Error(`${name} stopped: ${what}`)),
      };
      module = settings;  // the factory fills in this same object
      loaded.factory(settings).catch(stopped);
    }, (error) => copy.fail(error));
  }

  // What the engine says happened, shown.
  const hooks = {
    shown(frame, pixels, palette) {
      if (!kept) requestAnimationFrame(() => setTimeout(keepForOffline));  // once that frame is drawn
      frames++;
      display.frameCompleted();
      const handler = vga.onframe;
      if (typeof handler !== 'function') return;
      try {
        handler(pixels.slice(), palette.slice());
      } catch (error) {
        handlerFailed(frame, error);
      }
    },
    seeking() { frozen = publishedScreen().slice(); },
    landed() {
      frozen = null;
      display.drawNow();
    },
    ended() {
      display.release();
      keepForOffline();
      display.programEnded();
    },
    failed(name, error) {
      display.release();
      keepForOffline();
      say(`${name} could not run: ${error.message}`);
    },
    changed: showState,
  };

  // A program run afresh; the page's message goes unless it is kept (the address's own).
  function run(name, keepMessage = false) {
    if (!machine) return Promise.reject(new Error(NOT_READY));
    if (!Object.hasOwn(programs, name)) return Promise.reject(new Error(`no program named ${name}`));
    if (replay.running && !replay.replaying) return Promise.reject(new Error(`${replay.running} is running`));
    onframeFailed = false;
    if (!keepMessage) say('');
    return replay.run(name);
  }

  // ---- time: pause, step and seek, each in turn once the one before has its frame (replay.js)

  const timed = (action) => (...args) => (machine ? action(...args) : Promise.reject(new Error(NOT_READY)));

  // ---- clips: a stretch of the run replayed unseen, each frame encoded (clips.js, clip.js)

  const displayRate = () => ({ frames: machine._vga_refreshes(), seconds: machine._vga_refresh_seconds() });

  async function clip(options) {
    if (!machine) throw new Error(NOT_READY);
    return clipper.clip(options);
  }

  // Whether this browser makes clips of the type; the message that says why not, or null.
  async function clipUnsupported(type) {
    if (!machine) throw new Error(NOT_READY);
    return (await import('./clip.js')).unsupported(type, displayRate());
  }

  async function makeMaker({ type, rate, from }) {
    const clips = await import('./clip.js');
    const why = await clips.unsupported(type, displayRate());
    if (why) throw new Error(why);
    return clips.clipMaker({ type, rate, from, displayRate: displayRate() });
  }

  // ---- keys

  // The machine's keystroke for a key name (esc, up, ctrl-c, ...), or -1; with scan, the scan
  // code of the key it names, or -1.
  function namedKey(name, scan = false) {
    const bytes = new TextEncoder().encode(`${name}\0`);
    const at = machine._malloc(bytes.length);
    machine.HEAPU8.set(bytes, at);
    const code = scan ? machine._vga_key_scan(at) : machine._vga_key_code(at);
    machine._free(at);
    return code;
  }

  // A character or a code 0 to 255 is typed as such; a name as `vga key` types it: the key goes
  // down, types its keystroke (Shift alone types none) and comes up.
  function key(k) {
    if (!machine) throw new Error(NOT_READY);
    let code = -1;
    if (typeof k === 'number' && Number.isInteger(k) && k >= 0 && k <= 255) code = k;
    else if (typeof k === 'string' && k.length === 1 && k.charCodeAt(0) <= 255) code = k.charCodeAt(0);
    else if (typeof k === 'string' && k.length > 1) {
      const scan = namedKey(k, true);
      if (scan >= 0) {
        const typed = namedKey(k);
        if (!replay.key(PRESSED | scan)) return false;
        const taken = typed < 0 || replay.key(typed);
        replay.key(RELEASED | scan);
        return taken;
      }
    }
    if (code < 0)
      throw new Error(`unknown key ${JSON.stringify(k)} (names: ${machine.UTF8ToString(machine._vga_key_names())}; any other key is one character)`);
    return replay.key(code);
  }

  // The keys down on the machine, by scan code, from the page's keyboard.
  const held = new Set();
  function release(scan) {
    if (held.delete(scan)) replay.key(RELEASED | scan);
  }

  // Whether the program has the keys of this event: while it runs, but at the prompt during a
  // replay, and in the timeline and the clip panel, which keep theirs.
  const programHas = (event) => replay?.running && !(replay.replaying && event.target === command);

  document.addEventListener('keydown', (event) => {
    if (event.key === 'F11') {
      event.preventDefault();
      toggleFullscreen();
      return;
    }
    // Esc stops a seek on its way (one into a program that never ends would never land).
    if (event.key === 'Escape' && replay?.cancel()) {
      event.preventDefault();
      return;
    }
    if (!programHas(event) || event.defaultPrevented) return;
    const name = keyName(event);
    const scan = name === null ? -1 : namedKey(name, true);
    const code = keyCode(event, namedKey);
    if (scan < 0 && code === null) return;
    event.preventDefault();
    // The key goes down, at each repeat too, as the PC's keyboard sent its make code again.
    if (scan >= 0) {
      held.add(scan);
      replay.key(PRESSED | scan);
    }
    if (code !== null) replay.key(code);
  });

  // A key let go: up on the machine, wherever the focus went meanwhile.
  document.addEventListener('keyup', (event) => {
    const name = machine ? keyName(event) : null;
    if (name !== null) release(namedKey(name, true));
  });
  // Keys let go of elsewhere never come up here.
  window.addEventListener('blur', () => { for (const scan of [...held]) release(scan); });

  // A tap or a click on the screen is Enter while a program runs.
  canvas.addEventListener('pointerdown', (event) => {
    if (!replay?.running) return;
    event.preventDefault();
    document.activeElement?.blur?.();  // keys typed from here on go to the program
    replay.key(namedKey('enter'));
  });

  // ---- the prompt, the buttons, fullscreen and screenshots

  // The prompt and the buttons are the user's but while a program they ran runs; a replay the
  // timeline brought back leaves them, and running another program leaves it.
  let busy = null;
  function showState() {
    const now = replay.running !== null && !replay.replaying;
    if (now === busy) return;
    busy = now;
    command.disabled = busy;
    // The command that runs stays on the line, as at DOS's prompt; the rest is in its title.
    command.placeholder = busy ? replay.running : 'type a name';
    command.title = busy ? `${replay.running} is running: ${programs[replay.running].about}` : 'a program\'s name, then Enter';
    for (const b of buttons.querySelectorAll('button')) b.disabled = busy;
    // Keys typed from here on go to the program, but in the timeline, which keeps its own.
    if (inTimeline()) return;
    if (busy) document.activeElement?.blur?.();
    else command.focus({ preventScroll: true });
  }

  const inTimeline = () => document.activeElement?.closest?.('#timeline') != null;

  // Runs a program the user named, or says there is none of that name.
  function runNamed(name, keepMessage = false) {
    if (!Object.hasOwn(programs, name)) {
      say(`Bad command or file name: ${name}. The programs: ${Object.keys(programs).join(', ')}.`);
      return;
    }
    run(name, keepMessage).catch(() => {});
  }

  // ?run=NAME, held at &frame=N (a replay, as the timeline brings one back), playing on from
  // there with &play. What the address said of itself before (?rate, ?look) stays said.
  function runFrom(name, frame, play) {
    if (frame === null) return runNamed(name, true);
    const n = Number(frame);
    const most = machine._vga_most_frames();
    if (!/^[0-9]+$/.test(frame) || n < 1 || n > most) {
      runNamed(name, true);
      sayToo(`frame=${frame}: a frame is a whole number from 1 to ${most}; ${name} runs from its start.`);
      return;
    }
    if (!Object.hasOwn(programs, name)) return runNamed(name, true);
    onframeFailed = false;
    replay.open(name, n).then(() => play && replay.resume()).catch(() => {});
  }

  document.getElementById('prompt').addEventListener('submit', (event) => {
    event.preventDefault();
    const name = command.value.trim().toLowerCase();
    command.value = '';
    if (name) runNamed(name);
  });

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else monitor.requestFullscreen?.().catch((e) => say(`Fullscreen is not allowed here: ${e.message}`));
  }
  document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);

  document.getElementById('shot').addEventListener('click', async () => {
    let png;
    try {
      png = await screenshot();
    } catch (error) {
      say(`No screenshot: ${error.message}`);
      return;
    }
    const link = document.createElement('a');
    link.href = URL.createObjectURL(png);
    link.download = 'vga-shot.png';
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  });

  // ---- screenshots: the picture vga shot writes, from the machine module, as its PNG (png.js)

  async function screenshot() {
    if (!machine) throw new Error(NOT_READY);
    const borrowed = machine._vga_borrowed_screen();
    machine.HEAPU8.set(publishedScreen(), borrowed);
    const at = machine._vga_shot(borrowed) >> 2, h32 = machine.HEAP32, bytes = machine.HEAPU8;
    const [width, height, perUnitAcross, perUnitDown, colours, paletteAt, pixelsAt] = h32.subarray(at, at + 7);
    return png({
      width, height, perUnitAcross, perUnitDown,
      pixels: bytes.slice(pixelsAt, pixelsAt + width * height), palette: bytes.slice(paletteAt, paletteAt + colours * 3),
    });
  }

  // ---- window.vga

  const vga = {
    // True once programs can be run.
    get ready() { return machine !== null; },
    // The name of the program running, or null.
    get running() { return replay?.running ?? null; },
    // Frames shown since the page loaded (not those a seek replays to reach its frame).
    get frames() { return frames; },
    // How many keys wait: in the machine's buffer, and typed for the running program's next frame.
    get keys() { return machine ? current._vga_keys_waiting() + replay.typed : 0; },
    // When set, called at every frame shown (a seek's or a step's own, not those replayed to
    // reach it), before the program goes on, with the pixels
    // (64,000 palette indices) and the palette (768 six-bit values, red, green, blue of entries 0
    // to 255): a frames-file record, in two Uint8Arrays of the caller's own.
    onframe: null,
    // Runs a program on the page's machine; a Promise of its exit status. Rejected before ready,
    // while another runs, for a name that is no program, when its files cannot be loaded or its
    // module cannot start, and when it stops mid-run.
    run,
    // Types a key: one character, a code 0 to 255, or a name as `vga key` takes it (esc, up, f1,
    // ctrl-c, shift-f1 ...), which goes down, types and comes up; false when the buffer is full.
    // Throws for anything else.
    key,
    // The screen as last shown: {mode, pixels, palette, text (80x25 cells, character |
    // attribute << 8)}, copies; null before ready.
    screen() {
      if (!machine) return null;
      const s = publishedScreen();
      return {
        mode: s[layout.mode],
        pixels: s.slice(layout.vram, layout.vram + 64000),
        palette: s.slice(layout.dac, layout.dac + 768),
        text: new Uint16Array(s.slice(layout.text, layout.text + 4000).buffer),
      };
    },
    // A Promise of the screen as the PNG vga shot writes, a Blob (image/png); rejected before ready.
    screenshot,
    // How the display paces and draws the machine, changed at once, a running program's too:
    // 'exact' (70.086 Hz by the clock) or 'display' (one frame a refresh, up to 70.086 Hz);
    // 'sharp' or 'crt'. Throw for anything else.
    get rate() { return display.rate; },
    set rate(value) { display.rate = value; },
    get look() { return display.look; },
    set look(value) { display.look = value; },
    // What the display showed of the program running, or that ran last: {completed, shown (once),
    // dropped (never shown), repeated (shown more than once), refresh (the display's, in Hz)}.
    get stats() { return display.stats; },
    // The time of the last program run, while it runs and after it ended. Each is a Promise of
    // the frame then shown, settled once it is on the canvas and in screen(); rejected before
    // ready and before any program ran. pause() holds the program at its next retrace wait;
    // resume() plays on, paced from now; step(n = 1) shows the frame n on, held; seek(n) shows
    // frame n (from 1; past the program's end, its last), held, replaying the program from the
    // machine as it was when it started, unpaced and unseen, each key at the frame it came.
    pause: timed(() => replay.pause()),
    resume: timed(() => replay.resume()),
    step: timed((n = 1) => replay.step(n)),
    seek: timed((n) => replay.seek(n)),
    // Stops a seek or step on its way: the program is held at the next frame it completes, and
    // the seek's Promise is rejected saying where. False when there was none. Esc does it too.
    cancel: () => replay?.cancel() ?? false,
    // A clip of the last program run, replayed unseen: {from, to (frames from 1), type ('gif',
    // 'webm', 'mp4'), rate ('exact' or 60, videos only), onprogress(done, total), signal}; a Promise
    // of the file's Blob, with from and to the frames it holds. Rejected for a bad range, type or
    // rate, a type the browser cannot encode, while another clip is on its way, and when cancelled.
    clip: (options) => clip(options),
    // The frames a clip takes unless told, {from, to}: the ten seconds up to the frame shown.
    // Throws as a clip is refused with no timeline.
    clipStretch() {
      if (!machine) throw new Error(NOT_READY);
      return clipper.stretch();
    },
    // Whether this browser makes clips of a type; a Promise of the message that says why not, or null.
    clipUnsupported: (type) => clipUnsupported(type),
    // The frame of the last program run on the screen (0 before its first).
    get frame() { return replay?.frame ?? 0; },
    // Whether the program is held (or a seek is on its way to a frame where it will be).
    get paused() { return replay?.paused ?? false; },
    // What the page's timeline shows: {name, frame, paused, running, replay (whether what runs is
    // a replay), reached, end (null while not known), target (the frame a seek is on its way to,
    // else null), frameMs (the display's refresh period)}; null before any program ran, and after
    // one that completed no frame.
    get timeline() {
      const t = replay?.timeline;
      return t ? { ...t, frameMs: machine._vga_refresh_ms() } : null;
    },
  };
  window.vga = vga;

  // ---- start: the page's machine powered on, in text mode, with the programs listed

  // The listing keeps to 79 columns, as a line of 80 would wrap at its end and leave a blank
  // row: what a program does wraps under itself.
  const COLUMNS = 79;
  function greet(module) {
    const names = Object.keys(programs);
    const width = Math.max(...names.map((n) => n.length)) + 2;
    const listed = (name) => {
      const rows = [`  ${name.padEnd(width)}`];
      for (const word of programs[name].about.split(' ')) {
        const row = rows.length - 1, spaced = rows[row].length > width + 2;
        if (spaced && rows[row].length + 1 + word.length > COLUMNS) rows.push(`${' '.repeat(width + 2)}${word}`);
        else rows[row] += spaced ? ` ${word}` : word;
      }
      return rows;
    };
    const lines = ['Varnhold 1995, running again', '', ...names.flatMap(listed), '',
      'Type a name at the prompt below and press Enter, or press its button.', ''];
    const text = lines.join('\r\n');
    const bytes = new TextEncoder().encode(`${text}\0`);
    const at = module._malloc(bytes.length);
    module.HEAPU8.set(bytes, at);
    module._vga_print(at);
    module._free(at);
    for (const name of names) {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = name;
      b.title = programs[name].about;
      b.addEventListener('click', () => runNamed(name));
      buttons.appendChild(b);
    }
  }

  async function start() {
    if (typeof WebAssembly !== 'object') throw new Error('this browser does not run WebAssembly');
    // The machine's factory came with the page (page.js). A program the address runs is loaded
    // while the machine powers on.
    const first = params.get('run')?.toLowerCase();
    const listed = fetchBytes('programs.json').then((list) => {
      programs = JSON.parse(new TextDecoder().decode(list));
      if (Object.hasOwn(programs, first)) load(first).catch(() => {});  // said when it runs
    });
    const [wasm] = await Promise.all([fetchBytes('machine.wasm').then((bytes) => WebAssembly.compile(bytes)), listed]);
    const module = await new Promise((resolve, reject) => {
      const settings = {
        vgaHost: { attach: () => false, detach() {}, frame() {}, displayRate: () => false },
        instantiateWasm: instantiate(wasm, reject),
      };
      window.vga_page_machine(settings).then(resolve, reject);
    });
    const l = module._vga_screen_layout() >> 2, h = module.HEAP32;
    layout = { screenSize: h[l], mode: h[l + 1], vram: h[l + 2], dac: h[l + 3], text: h[l + 4] };
    replay = createReplay({
      machine: { launch, save: () => machineBytes(machine).slice(), pushKey: (code) => machine._vga_push_key(code) },
      paced, refreshMs: module._vga_refresh_ms(), mostFrames: module._vga_most_frames(), hooks,
    });
    module._vga_power_on();
    greet(module);
    machine = module;
    current = machine;
    clipper = createClipper({ replay, screen: framedScreen, makeMaker, displayRate: displayRate(), mostFrames: machine._vga_most_frames() });
    // The greeting is drawn only when no program runs at once: else the program's first screen is
    // the first drawn.
    const runsAtOnce = Object.hasOwn(programs, first);
    display.show(machine, () => current._vga_published_sequence(), publishedScreen, runsAtOnce);
    if (!runsAtOnce) keepForOffline();
    showState();
    if (first) runFrom(first, params.get('frame'), params.has('play'));
  }

  // After the first visit the whole site is kept, for visits with no network (service-worker.js).
  // The worker fetches every file of the site: once the screen is drawn, not beside what it needs
  // (a program's first frame is drawn at the refresh after it is shown, before what that refresh
  // is asked for after it).
  let kept = false;
  function keepForOffline() {
    if (kept) return;
    kept = true;
    if ('serviceWorker' in navigator && location.protocol !== 'file:')
      navigator.serviceWorker.register('service-worker.js').catch((error) => console.warn(`the site is not kept for offline visits: ${error.message}`));
  }

  start().catch((error) => {
    keepForOffline();
    command.placeholder = 'the machine could not be started';
    // A page opened as a file may not fetch its own files: the browser's reason says nothing more.
    if (location.protocol === 'file:')
      say('The machine could not be started: this page has to be served, not opened as a file. Run scripts/web, or serve its directory with any static server (python3 -m http.server --bind 127.0.0.1).');
    else say(`The machine could not be started: ${error.message}.`);
  });
})();
