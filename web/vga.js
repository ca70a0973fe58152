// vga.js -- the page: one machine that outlives each program, its screen on the canvas, a prompt
// and buttons to run the programs, and window.vga for people who embed the page and for tests.
'use strict';

(() => {
  const NOT_READY = 'the page is not ready yet';
  // The keys of the browser's keyboard events that are not one character, by the machine's names.
  const EVENT_KEYS = { Escape: 'esc', Enter: 'enter', Backspace: 'backspace', Tab: 'tab' };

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
  }, params, say);

  let programs = null;     // programs.json: each program, the files it reads from its current directory, what it does
  let machine = null;      // the page's machine module: where the machine lives between programs
  let layout = null;       // where a screen's parts are, from the machine module
  let home = null;         // the page's machine: its module
  let current = null;      // the module whose machine is the page's now: home, or a running program
  let refreshMs = 0;       // the display's refresh period, from the machine module
  // The last program run, kept after it ends: its name, the machine as it was when it started,
  // each key it was given with the frame it was given at, the frames reached and, once it ended,
  // its last. From these any of its frames can be reached again, by replaying it.
  let tape = null;         // {name, start, keys: [[frame, code]], reached, end, handlerFailed, finished}
  // The copy of it that runs now: its module once it holds the machine, the frames it completed,
  // the frame it runs to unseen and unpaced (a seek), and how many of the tape's keys it was given.
  let live = null;         // {module, frame, target, keyAt, pausedAtStart}
  let typed = [];          // keys typed for the live program, given to it at its next frame
  let landings = [];       // [resolve, reject] of the time controls waiting for the frame they asked for
  let frozen = null;       // the screen shown while a seek runs to its frame unseen
  let shownFrame = 0;      // the tape's frame on the screen
  let lastShownAt = 0;     // when it came
  let frames = 0;
  const loaded = new Map();  // program name -> Promise of {factory, wasm, files}

  // ---- the machine, in whichever module holds it (each exports the same functions for it)

  const machineBytes = (module) => module.HEAPU8.subarray(module._vga_machine(), module._vga_machine() + module._vga_machine_size());

  function copyMachine(from, to) {
    to.HEAPU8.set(machineBytes(from), to._vga_machine());
  }

  // A running program is given a key at its next frame, so that a replay can give it at the same
  // frame; before and after a program it goes straight into the machine. False when the buffer
  // is full.
  function deliverKey(code) {
    if (!live?.module) return current._vga_push_key(code);
    if (typed.length >= current._vga_keys_room()) return false;
    typed.push(code);
    return true;
  }

  // The keys the tape gives the live program by this frame.
  function giveRecorded(frame) {
    const keys = tape.keys;
    while (live.keyAt < keys.length && keys[live.keyAt][0] <= frame) live.module._vga_push_key(keys[live.keyAt++][1]);
  }

  // The keys typed since its last frame: a key the tape did not have makes the run another from
  // here on, and what followed on the tape is forgotten.
  function giveTyped() {
    if (!typed.length) return false;
    tape.keys.length = live.keyAt;
    tape.reached = live.frame;
    tape.end = null;
    for (const code of typed) if (live.module._vga_push_key(code)) tape.keys.push([live.frame, code]);
    live.keyAt = tape.keys.length;
    typed = [];
    return true;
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

  // ---- running programs

  async function fetchBytes(name) {
    const response = await fetch(name);
    if (!response.ok) throw new Error(`${name}: ${response.status} ${response.statusText}`);
    return new Uint8Array(await response.arrayBuffer());
  }

  function loadScript(name) {
    return new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = name;
      script.onload = resolve;
      script.onerror = () => reject(new Error(`${name} could not be loaded`));
      document.head.appendChild(script);
    });
  }

  // A program's module, compiled once; each run instantiates it afresh.
  function load(name) {
    if (!loaded.has(name)) {
      const files = programs[name].files;
      const promise = Promise.all([
        loadScript(`${name}.js`).then(() => window[`vga_${name}`]),
        fetchBytes(`${name}.wasm`).then((bytes) => WebAssembly.compile(bytes)),
        Promise.all(files.map(fetchBytes)),
      ]).then(([factory, wasm, contents]) => ({ factory, wasm, files: files.map((f, i) => [f, contents[i]]) }));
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
  function handlerFailed(error) {
    if (tape.handlerFailed) return;
    tape.handlerFailed = true;
    console.error(`vga.onframe failed at frame ${live.frame} of ${tape.name}; the program goes on:`, error);
    say(`vga.onframe failed at frame ${live.frame} of ${tape.name} (${error?.message ?? error}); the program goes on.`);
  }

  // The frame asked for is on the canvas and in screen(): the time controls waiting settle.
  function landed(error) {
    frozen = null;
    display.drawNow();
    const waiting = landings;
    landings = [];
    for (const [resolve, reject] of waiting) error ? reject(error) : resolve(shownFrame);
  }

  // Runs a copy of the tape's program from the machine as it was when it started, with its keys
  // at their frames; with a target, unpaced and unseen until that frame, where it is held.
  async function launch(target) {
    const inst = { module: null, frame: 0, target, keyAt: 0, pausedAtStart: false };
    const name = tape.name;
    live = inst;
    showRunning();
    let program;
    try {
      program = await load(name);
    } catch (error) {
      failed(inst, error);
      return;
    }
    let module = null;
    const host = {
      attach() {
        inst.module = module;
        tape.start ??= machineBytes(home).slice();
        module.HEAPU8.set(tape.start, module._vga_machine());
        current = module;
        if (inst.target !== null) module._vga_step(inst.target);
        else if (inst.pausedAtStart) module._vga_pause();
        giveRecorded(0);
        lastShownAt = performance.now();
        display.programStarted();
        return inst.target === null && paced;
      },
      detach() {
        copyMachine(module, home);
        current = home;
      },
      frame(pixels, palette) {
        inst.frame++;
        tape.reached = Math.max(tape.reached, inst.frame);
        const seen = inst.target === null || inst.frame >= inst.target;
        if (seen) {
          frames++;
          shownFrame = inst.frame;
          lastShownAt = performance.now();
          display.frameCompleted();
          const handler = vga.onframe;
          if (typeof handler === 'function') {
            const bytes = module.HEAPU8;
            try {
              handler(bytes.slice(pixels, pixels + 64000), bytes.slice(palette, palette + 768));
            } catch (error) {
              handlerFailed(error);
            }
          }
        }
        giveRecorded(inst.frame);
        if (seen) giveTyped();
        if (inst.frame === inst.target) {
          inst.target = null;
          module._vga_set_paced(paced);
          landed();
        }
        return seen;
      },
      // A program that looks for a key when no frame has come for a refresh waits for one: it is
      // given the keys typed at once, unless it is held.
      keysWanted() {
        if (live !== inst || inst.target !== null || !typed.length || module._vga_paused()) return false;
        if (performance.now() - lastShownAt < refreshMs) return false;
        return giveTyped();
      },
      displayRate: () => display.rate === 'display',
      nextRefresh: (wake) => display.nextRefresh(wake),
    };
    const settings = {
      vgaHost: host,
      thisProgram: name,
      instantiateWasm: instantiate(program.wasm, (error) => failed(inst, error)),
      preRun: [(m) => { for (const [file, bytes] of program.files) m.FS.writeFile(file, bytes); }],
      print: (line) => console.log(`${name}: ${line}`),
      printErr: (line) => console.warn(`${name}: ${line}`),
      onExit: (status) => exited(inst, status),
      onAbort: (what) => failed(inst, new Error(`${name} stopped: ${what}`)),
    };
    module = settings;  // the factory fills in this same object
    program.factory(settings).catch((error) => failed(inst, error));
  }

  // The live program ended: the tape's last frame is known, and keys typed for it that it never
  // had wait in the machine for whoever reads next.
  function exited(inst, status) {
    if (live !== inst) return;  // a copy the page let go
    display.programEnded();
    live = null;
    tape.end = inst.frame;
    shownFrame = inst.frame;
    for (const code of typed) home._vga_push_key(code);
    typed = [];
    landed();
    tape.finished?.resolve(status);
    tape.finished = null;
    showIdle();
  }

  function failed(inst, error) {
    if (live !== inst) return;
    display.programEnded();
    if (current !== home) copyMachine(current, home);  // stopped mid-run: the machine as it was then
    current = home;
    live = null;
    typed = [];
    landed(error);
    tape.finished?.reject(error);
    say(`${tape.name} could not run: ${error.message}`);
    tape = null;
    showIdle();
  }

  function run(name) {
    if (!home) return Promise.reject(new Error(NOT_READY));
    if (live) return Promise.reject(new Error(`${tape.name} is running`));
    if (!Object.hasOwn(programs, name)) return Promise.reject(new Error(`no program named ${name}`));
    tape = { name, start: null, keys: [], reached: 0, end: null, handlerFailed: false, finished: null };
    shownFrame = 0;
    say('');
    const finished = new Promise((resolve, reject) => { tape.finished = { resolve, reject }; });
    launch(null);
    return finished;
  }

  // ---- time: pause, step and seek, each in turn once the one before has its frame

  let turns = Promise.resolve();
  function inTurn(action) {
    const result = turns.then(action);
    turns = result.catch(() => {});
    return result;
  }

  function needTape() {
    if (!home) throw new Error(NOT_READY);
    if (!tape) throw new Error('no program has run yet');
  }

  // Shows frame n of the tape, held there: the live program stepped on to it unpaced, or a copy
  // replayed to it from the start. Past the program's end, its last frame.
  function toFrame(n) {
    needTape();
    if (!Number.isInteger(n) || n < 1) throw new Error(`no frame ${n}: frames are whole numbers from 1`);
    if (tape.end !== null) n = Math.min(n, tape.end);
    return new Promise((resolve, reject) => {
      landings.push([resolve, reject]);
      const inst = live;
      if (inst && !inst.module) {
        inst.target = n;  // not started yet: it starts held there
        return;
      }
      if (!inst && n === shownFrame) return landed();
      if (inst && n === inst.frame) {
        inst.module._vga_pause();
        return landed();
      }
      frozen = publishedScreen().slice();
      if (inst && n > inst.frame) {
        inst.target = n;
        inst.module._vga_set_paced(false);
        inst.module._vga_pause();
        inst.module._vga_step(n - inst.frame);
        return;
      }
      if (inst) {
        inst.module._vga_abandon();
        display.programEnded();  // its wait for a refresh is dropped, and it with it
      }
      launch(n);
    });
  }

  function pause() {
    needTape();
    if (live?.module) live.module._vga_pause();
    else if (live) live.pausedAtStart = true;
    return new Promise((resolve, reject) => { landings.push([resolve, reject]); landed(); });
  }

  function resume() {
    needTape();
    if (live?.module) {
      live.module._vga_set_paced(paced);
      live.module._vga_resume();
    } else if (live) live.pausedAtStart = false;
    return new Promise((resolve, reject) => { landings.push([resolve, reject]); landed(); });
  }

  function step(n) {
    needTape();
    if (!Number.isInteger(n) || n < 1) throw new Error(`cannot step ${n} frames: a whole number from 1`);
    return toFrame(shownFrame + n);
  }

  // ---- clips: a stretch of the run replayed unseen, each frame encoded, the run on screen as it was

  const MOST_CLIP_FRAMES = 100000;
  const LAST_FRAME = 1000000000;  // the last frame the tools accept
  const CLIP_TYPES = ['gif', 'webm', 'mp4'];
  let clipping = false;

  // Replays frames `from` to `to` of the tape's program (past its end, to its last) on a copy of
  // its own, from the machine as it was when it started, with the tape's keys at their frames,
  // unseen and unpaced, and calls consume(frame, pixels, palette, screen) for each (screen: the
  // published screen's bytes), the views holding only during the call. When consume returns a
  // Promise, the copy is held until it settles; one that throws or rejects ends the replay with
  // its error, as does the signal's abort. The run on the screen, its tape and the page's machine
  // are not touched. A Promise of the last frame handed.
  function replay(from, to, consume, { signal } = {}) {
    const { name, start } = tape;
    const keys = tape.keys.slice();
    return new Promise((resolve, reject) => {
      let module = null, frame = 0, keyAt = 0, waiting = null, done = false;
      const give = (upTo) => {
        while (keyAt < keys.length && keys[keyAt][0] <= upTo) module._vga_push_key(keys[keyAt++][1]);
      };
      const finish = (error) => {
        if (done) return;
        done = true;
        signal?.removeEventListener('abort', abort);
        if (module?._vga_abandon) {
          module._vga_pause();  // held at its next retrace wait, where it ends, giving nothing back
          module._vga_abandon();
        }
        error ? reject(error) : resolve(frame);
      };
      const abort = () => finish(signal.reason ?? new Error('the replay was cancelled'));
      if (signal?.aborted) return abort();
      signal?.addEventListener('abort', abort);
      load(name).then((program) => {
        const host = {
          attach() {
            if (done) return false;
            module.HEAPU8.set(start, module._vga_machine());
            give(0);
            return false;
          },
          detach() {},
          frame(pixels, palette) {
            if (done) return false;
            frame++;
            if (frame >= from) {
              try {
                const bytes = module.HEAPU8, at = module._vga_published_screen();
                const result = consume(frame, bytes.subarray(pixels, pixels + 64000),
                  bytes.subarray(palette, palette + 768), bytes.subarray(at, at + layout.screenSize));
                if (typeof result?.then === 'function') {
                  waiting = result;
                  module._vga_pause();
                  result.then(() => {
                    waiting = null;
                    if (frame >= to) finish();
                    else if (!done) module._vga_resume();
                  }, finish);
                }
              } catch (error) {
                finish(error);
                return false;
              }
            }
            if (frame >= to && !waiting) finish();
            else give(frame);
            return false;
          },
          keysWanted: () => false,
          displayRate: () => false,
          nextRefresh: (wake) => requestAnimationFrame(wake),
        };
        const settings = {
          vgaHost: host,
          thisProgram: name,
          instantiateWasm: instantiate(program.wasm, finish),
          preRun: [(m) => { for (const [file, bytes] of program.files) m.FS.writeFile(file, bytes); }],
          print: () => {},
          printErr: (line) => console.warn(`${name}, replayed: ${line}`),
          onExit: () => { if (!waiting) finish(); else waiting.then(() => finish(), () => {}); },
          onAbort: (what) => finish(new Error(`${name} stopped: ${what}`)),
        };
        module = settings;
        program.factory(settings).catch(finish);
      }, finish);
    });
  }

  // A clip of the last program run: frames from..to (from 1) as a GIF, WebM or MP4, at the exact
  // rate or at 60 a second (videos), each frame replayed unseen and encoded; a Promise of the Blob,
  // with blob.from and blob.to the frames it holds (to the program's last when it ended before).
  // onprogress(done, total) as frames are encoded; signal (an AbortSignal) cancels.
  async function clip({ from, to, type = 'gif', rate = 'exact', onprogress = null, signal = null } = {}) {
    needTape();
    if (!CLIP_TYPES.includes(type)) throw new Error(`no clip type ${JSON.stringify(type)}: gif, webm or mp4`);
    if (rate !== 'exact' && rate !== 60) throw new Error(`no clip rate ${JSON.stringify(rate)}: 'exact' (70.086 a second) or 60`);
    if (type === 'gif' && rate !== 'exact') throw new Error('a GIF clip has every frame for as long as it lasted: its rate is the exact one');
    for (const [what, n] of [['from', from], ['to', to]])
      if (!Number.isInteger(n) || n < 1 || n > LAST_FRAME) throw new Error(`${what} ${n}: frames are whole numbers from 1 to ${LAST_FRAME.toLocaleString('en')}`);
    if (to < from) throw new Error(`frames ${from} to ${to}: the clip's last frame is before its first`);
    if (to - from + 1 > MOST_CLIP_FRAMES) throw new Error(`frames ${from} to ${to}: a clip has at most ${MOST_CLIP_FRAMES.toLocaleString('en')} frames`);
    if (tape.end !== null && from > tape.end) throw new Error(`${tape.name} ends at frame ${tape.end}, before frame ${from}`);
    if (!tape.start) throw new Error(`${tape.name} has not started yet`);
    if (clipping) throw new Error('a clip is on its way already');
    if (signal?.aborted) throw new Error('the clip was cancelled');
    clipping = true;
    let maker = null;
    const cancel = new AbortController();
    const cancelled = () => cancel.abort(new Error('the clip was cancelled'));
    signal?.addEventListener('abort', cancelled);
    try {
      const clips = await import('./clip.js');
      const why = await clips.unsupported(type);
      if (why) throw new Error(why);
      if (signal?.aborted) throw new Error('the clip was cancelled');
      maker = await clips.clipMaker({ type, rate, from });
      let total = type === 'gif' ? to - from + 1 : clips.framesAt(clips.rateOf(rate), to - from + 1);
      let done = 0;
      const last = await replay(from, to, (frame, pixels, palette, screen) => {
        if (maker.add(screen, frame)) onprogress?.(++done, total);
        return maker.backlog();
      }, { signal: cancel.signal });
      if (last < from) throw new Error(`${tape.name} ended at frame ${last}, before frame ${from}`);
      if (last < to) {
        total = done;
        onprogress?.(done, total);
      }
      const blob = await maker.finish();
      blob.from = from;
      blob.to = last;
      return blob;
    } finally {
      signal?.removeEventListener('abort', cancelled);
      maker?.close();
      clipping = false;
    }
  }

  // ---- keys

  // The machine's code for a key name (esc, enter, ...), or -1.
  function namedKey(name) {
    const bytes = new TextEncoder().encode(`${name}\0`);
    const at = machine._malloc(bytes.length);
    machine.HEAPU8.set(bytes, at);
    const code = machine._vga_key_code(at);
    machine._free(at);
    return code;
  }

  function key(k) {
    if (!home) throw new Error(NOT_READY);
    let code;
    if (typeof k === 'number') code = k;
    else if (typeof k === 'string' && k.length === 1) code = k.charCodeAt(0);
    else if (typeof k === 'string') code = namedKey(k);
    if (!Number.isInteger(code) || code < 0 || code > 255)
      throw new Error(`unknown key ${JSON.stringify(k)} (names: ${machine.UTF8ToString(machine._vga_key_names())}; any other key is one character)`);
    return deliverKey(code);
  }

  function keyCode(event) {
    if (event.ctrlKey || event.metaKey || event.altKey) return null;
    if (Object.hasOwn(EVENT_KEYS, event.key)) return namedKey(EVENT_KEYS[event.key]);
    if (event.key.length === 1 && event.key.charCodeAt(0) < 256) return event.key.charCodeAt(0);
    return null;
  }

  document.addEventListener('keydown', (event) => {
    if (event.key === 'F11') {
      event.preventDefault();
      toggleFullscreen();
      return;
    }
    if (!live) return;
    const code = keyCode(event);
    if (code === null) return;
    event.preventDefault();
    deliverKey(code);
  });

  // A tap or a click on the screen is Enter while a program runs.
  canvas.addEventListener('pointerdown', (event) => {
    if (!live) return;
    event.preventDefault();
    document.activeElement?.blur?.();  // keys typed from here on go to the program
    deliverKey(namedKey('enter'));
  });

  // ---- the prompt, the buttons, fullscreen and screenshots

  function showRunning() {
    command.disabled = true;
    command.placeholder = `${tape.name} is running: ${programs[tape.name].about}`;
    for (const b of buttons.querySelectorAll('button')) b.disabled = true;
    // Keys typed from here on go to the program, but in the timeline, which keeps its own.
    if (!inTimeline()) document.activeElement?.blur?.();
  }

  function showIdle() {
    command.disabled = false;
    command.placeholder = 'a program\'s name, then Enter';
    for (const b of buttons.querySelectorAll('button')) b.disabled = false;
    if (!inTimeline()) command.focus({ preventScroll: true });
  }

  const inTimeline = () => document.activeElement?.closest?.('#timeline') != null;

  // Runs a program the user named, or says there is none of that name.
  function runNamed(name) {
    if (!Object.hasOwn(programs, name)) {
      say(`Bad command or file name: ${name}. The programs: ${Object.keys(programs).join(', ')}.`);
      return;
    }
    run(name).catch(() => {});
  }

  // ?run=NAME, held at &frame=N, playing on from there with &play.
  function runFrom(name, frame, play) {
    if (frame === null) return runNamed(name);
    const n = Number(frame);
    if (!/^[0-9]+$/.test(frame) || n < 1) {
      runNamed(name);
      say(`frame=${frame}: a frame is a whole number from 1; ${name} runs from its start.`);
      return;
    }
    if (!Object.hasOwn(programs, name)) return runNamed(name);
    run(name).catch(() => {});
    vga.seek(n).then(() => play && vga.resume()).catch(() => {});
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
    link.href = URL.createObjectURL(new Blob([png], { type: 'image/png' }));
    link.download = 'vga-shot.png';
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  });

  // ---- PNG, the picture vga shot writes, from the machine module

  const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  function crc32(bytes, crc = 0) {
    crc = ~crc;
    for (let i = 0; i < bytes.length; i++) crc = CRC_TABLE[(crc ^ bytes[i]) & 0xFF] ^ (crc >>> 8);
    return ~crc >>> 0;
  }

  function chunk(type, data) {
    const out = new Uint8Array(12 + data.length), view = new DataView(out.buffer);
    view.setUint32(0, data.length);
    for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
    out.set(data, 8);
    view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
    return out;
  }

  async function deflate(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  async function screenshot() {
    if (!home) throw new Error(NOT_READY);
    const borrowed = machine._vga_borrowed_screen();
    machine.HEAPU8.set(publishedScreen(), borrowed);
    const at = machine._vga_shot(borrowed) >> 2, h32 = machine.HEAP32, bytes = machine.HEAPU8;
    const [width, height, acrossPerUnit, downPerUnit, colours, paletteAt, pixelsAt] = h32.subarray(at, at + 7);
    const indices = bytes.slice(pixelsAt, pixelsAt + width * height), plte = bytes.slice(paletteAt, paletteAt + colours * 3);
    const raw = new Uint8Array((width + 1) * height);
    for (let y = 0; y < height; y++) raw.set(indices.subarray(y * width, (y + 1) * width), y * (width + 1) + 1);
    const header = new Uint8Array(13), hv = new DataView(header.buffer);
    hv.setUint32(0, width);
    hv.setUint32(4, height);
    header.set([8, 3, 0, 0, 0], 8);  // eight bits, indexed
    const phys = new Uint8Array(9), pv = new DataView(phys.buffer);
    pv.setUint32(0, acrossPerUnit);
    pv.setUint32(4, downPerUnit);
    const parts = [new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
      chunk('PLTE', plte), chunk('pHYs', phys), chunk('IDAT', await deflate(raw)), chunk('IEND', new Uint8Array())];
    const png = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    parts.reduce((at, p) => (png.set(p, at), at + p.length), 0);
    return png;
  }

  // ---- window.vga

  const vga = {
    // True once programs can be run.
    get ready() { return home !== null; },
    // The name of the program running, or null.
    get running() { return live ? tape.name : null; },
    // Frames shown since the page loaded (not those a seek replays to reach its frame).
    get frames() { return frames; },
    // How many keys wait: in the machine's buffer, and typed for the running program's next frame.
    get keys() { return home ? current._vga_keys_waiting() + typed.length : 0; },
    // When set, called at every frame shown (a seek's or a step's own, not those replayed to
    // reach it), before the program goes on, with the pixels
    // (64,000 palette indices) and the palette (768 six-bit values, red, green, blue of entries 0
    // to 255): a frames-file record, in two Uint8Arrays of the caller's own.
    onframe: null,
    // Runs a program on the page's machine; a Promise of its exit status. Rejected before ready,
    // while another runs, for a name that is no program, when its files cannot be loaded or its
    // module cannot start, and when it stops mid-run.
    run,
    // Queues a keystroke: one character, a code 0 to 255, or esc, enter, space, tab, backspace;
    // false when the buffer is full. Throws for anything else.
    key,
    // The screen as last shown: {mode, pixels, palette, text (80x25 cells, character |
    // attribute << 8)}, copies; null before ready.
    screen() {
      if (!home) return null;
      const s = publishedScreen();
      return {
        mode: s[layout.mode],
        pixels: s.slice(layout.vram, layout.vram + 64000),
        palette: s.slice(layout.dac, layout.dac + 768),
        text: new Uint16Array(s.slice(layout.text, layout.text + 4000).buffer),
      };
    },
    // A Promise of the screen as the PNG vga shot writes; rejected before ready.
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
    pause: () => inTurn(pause),
    resume: () => inTurn(resume),
    step: (n = 1) => inTurn(() => step(n)),
    seek: (n) => inTurn(() => toFrame(n)),
    // A clip of the last program run, replayed unseen: {from, to (frames from 1), type ('gif',
    // 'webm', 'mp4'), rate ('exact' or 60, videos only), onprogress(done, total), signal}; a Promise
    // of the file's Blob, with from and to the frames it holds. Rejected for a bad range, type or
    // rate, a type the browser cannot encode, while another clip is on its way, and when cancelled.
    clip: (options) => clip(options),
    // The frame of the last program run on the screen (0 before its first).
    get frame() { return shownFrame; },
    // Whether the program is held (or a seek is on its way to a frame where it will be).
    get paused() { return live !== null && (live.target !== null || (live.module ? Boolean(live.module._vga_paused()) : live.pausedAtStart)); },
    // What the page's timeline shows: {name, frame, paused, reached, end (null while not known),
    // frameMs (the display's refresh period)}; null before any program ran.
    get timeline() {
      if (!tape) return null;
      return { name: tape.name, frame: shownFrame, paused: vga.paused, running: live !== null,
               reached: tape.reached, end: tape.end, frameMs: refreshMs };
    },
  };
  window.vga = vga;

  // ---- start: the page's machine powered on, in text mode, with the programs listed

  function greet() {
    const names = Object.keys(programs);
    const width = Math.max(...names.map((n) => n.length)) + 2;
    const lines = ['Varnhold 1995, running again', '',
      ...names.map((n) => `  ${n.padEnd(width)}${programs[n].about}`), '',
      'Type a name at the prompt below and press Enter, or press its button.', ''];
    const text = lines.join('\r\n');
    const bytes = new TextEncoder().encode(`${text}\0`);
    const at = machine._malloc(bytes.length);
    machine.HEAPU8.set(bytes, at);
    machine._vga_print(at);
    machine._free(at);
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
    const [wasm, , list] = await Promise.all([
      fetchBytes('machine.wasm').then((bytes) => WebAssembly.compile(bytes)),
      loadScript('machine.js'),
      fetchBytes('programs.json'),
    ]);
    machine = await new Promise((resolve, reject) => {
      const settings = {
        vgaHost: { attach: () => false, detach() {}, frame() {}, displayRate: () => false },
        instantiateWasm: instantiate(wasm, reject),
      };
      window.vga_page_machine(settings).then(resolve, reject);
    });
    const l = machine._vga_screen_layout() >> 2, h = machine.HEAP32;
    layout = { screenSize: h[l], mode: h[l + 1], vram: h[l + 2], dac: h[l + 3], text: h[l + 4] };
    refreshMs = machine._vga_refresh_ms();
    programs = JSON.parse(new TextDecoder().decode(list));
    machine._vga_power_on();
    home = machine;
    current = home;
    display.show(machine, () => current._vga_published_sequence(), publishedScreen);
    greet();
    showIdle();
    const first = params.get('run');
    if (first) runFrom(first.toLowerCase(), params.get('frame'), params.has('play'));
  }

  // After the first visit the whole site is kept, for visits with no network (service-worker.js).
  if ('serviceWorker' in navigator && location.protocol !== 'file:')
    navigator.serviceWorker.register('service-worker.js').catch((error) => console.warn(`the site is not kept for offline visits: ${error.message}`));

  start().catch((error) => {
    command.placeholder = 'the machine could not be started';
    // A page opened as a file may not fetch its own files.
    const served = location.protocol === 'file:'
      ? ' This page has to be served, not opened as a file: run scripts/web, or serve its directory with any static server (python3 -m http.server).'
      : '';
    say(`The machine could not be started: ${error.message}.${served}`);
  });
})();
