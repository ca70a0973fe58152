// vga.js -- the page: one machine that outlives each program, its screen on the canvas, a prompt
// and buttons to run the programs, and window.vga for people who embed the page and for tests.
'use strict';

(() => {
  // Each program and the files it reads from its current directory, as on the release disk.
  const PROGRAMS = {
    banner: { files: ['vhpic1.tga', 'vhpic2.tga', 'vhpic3.tga'], about: 'the greeting wave under the picture strip; any key ends it' },
    embers: { files: [], about: 'the fire; a key ends it and stays waiting' },
    textmode: { files: [], about: 'back to 80x25 text' },
    hello: { files: [], about: 'a palette ramp and a greeting; any key ends it' },
    library_tour: { files: ['vhpic1.tga'], about: 'the extended drawing library at work; any key ends it' },
    fonts_demo: { files: ['small.fnt', 'large.fnt'], about: 'the two bitmap fonts; any key ends it' },
  };
  const KEY_NAMES = { esc: 27, enter: 13, space: 32, tab: 9, backspace: 8 };
  const PERIOD_NS = 14268185;  // one refresh of the 70.086 Hz display
  const SHARP_ACROSS = 5, SHARP_DOWN = 6;  // 320x200 times these is 1600x1200, exactly 4:3

  const params = new URLSearchParams(location.search);
  const paced = params.get('pace') !== 'off';
  const canvas = document.getElementById('screen');
  const monitor = document.getElementById('monitor');
  const messageBox = document.getElementById('message');
  const command = document.getElementById('command');
  const buttons = document.getElementById('programs');

  let machine = null;      // the page's machine module: where the machine lives between programs
  let layout = null;       // where things are in a machine, from the machine module
  let home = null;         // the page's machine as a view: {module, base}
  let current = null;      // where the machine is now: home, or a running program's copy
  let running = null;      // {name, view} while a program runs
  let frames = 0;
  const loaded = new Map();  // program name -> Promise of {factory, wasm, files}

  // ---- the machine's bytes, wherever it lives

  const heap = (view) => view.module.HEAPU8;
  const u32 = (view, offset) => new DataView(heap(view).buffer).getUint32(view.base + offset, true);
  const setU32 = (view, offset, value) =>
    new DataView(heap(view).buffer).setUint32(view.base + offset, value >>> 0, true);

  function keysWaiting(view) {
    const n = (u32(view, layout.written) - u32(view, layout.read)) >>> 0;
    return n <= layout.slots ? n : 0;
  }

  function pushKey(view, code) {
    const written = u32(view, layout.written);
    if (((written - u32(view, layout.read)) >>> 0) >= layout.slots) return false;  // full: dropped, as the PC beeped
    heap(view)[view.base + layout.keys + (written % layout.slots)] = code;
    setU32(view, layout.written, written + 1);
    return true;
  }

  function copyMachine(from, to) {
    heap(to).set(heap(from).subarray(from.base, from.base + layout.size), to.base);
  }

  // The published screen of the machine where it is now.
  function publishedScreen() {
    const start = current.base + layout.published;
    return heap(current).subarray(start, start + layout.screenSize);
  }

  // ---- the picture

  const source = document.createElement('canvas');  // the screen at its own size
  const sharp = document.createElement('canvas');   // times whole factors, 4:3
  let shownSequence = -1, shownLit = null, shownSize = '';

  function cursorLit(ms) { return Math.floor(ms * 1e6 / (16 * PERIOD_NS)) % 2 === 0; }

  // The largest 4:3 rectangle in the monitor, in device pixels; the page around it stays black.
  function fitCanvas() {
    const ratio = window.devicePixelRatio || 1;
    const box = monitor.getBoundingClientRect();
    let width = Math.floor(Math.min(box.width, box.height * 4 / 3) * ratio / 4) * 4;
    width = Math.max(width, 4);
    const height = width * 3 / 4;
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    canvas.style.width = `${width / ratio}px`;
    canvas.style.height = `${height / ratio}px`;
    return `${width}x${height}`;
  }

  function draw(now) {
    requestAnimationFrame(draw);
    if (!home) return;
    const size = fitCanvas();
    const sequence = u32(current, layout.publishedSequence);
    const screen = publishedScreen();
    const text = screen[layout.mode] !== 0x13;
    const lit = text && cursorLit(now);
    if (sequence === shownSequence && lit === shownLit && size === shownSize) return;
    shownSequence = sequence;
    shownLit = lit;
    shownSize = size;
    // The machine module draws every screen, a program's too: it is copied in first.
    const borrowed = machine._vga_borrowed_screen();
    machine.HEAPU8.set(screen, borrowed);
    const picture = machine._vga_render(borrowed, lit);
    const h32 = machine.HEAP32, width = h32[picture >> 2], height = h32[(picture >> 2) + 1];
    const pixels = new Uint8ClampedArray(machine.HEAPU8.buffer, picture + 8, width * height * 4);
    if (source.width !== width || source.height !== height) {
      source.width = width;
      source.height = height;
    }
    source.getContext('2d').putImageData(new ImageData(pixels, width, height), 0, 0);
    // Whole factors that make the picture 4:3 and at least as tall as the canvas, so that
    // filtering only ever shrinks it and no row or column comes out wider than its neighbours.
    const times = Math.max(1, Math.ceil(canvas.height / (SHARP_DOWN * height)));
    const sw = SHARP_ACROSS * width * times, sh = SHARP_DOWN * height * times;
    if (sharp.width !== sw || sharp.height !== sh) {
      sharp.width = sw;
      sharp.height = sh;
    }
    const s = sharp.getContext('2d');
    s.imageSmoothingEnabled = false;
    s.drawImage(source, 0, 0, sw, sh);
    const c = canvas.getContext('2d');
    c.imageSmoothingEnabled = true;
    c.imageSmoothingQuality = 'low';
    c.drawImage(sharp, 0, 0, canvas.width, canvas.height);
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
      const files = PROGRAMS[name].files;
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

  function instantiate(wasm) {
    return (imports, receive) => {
      WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm));
      return {};
    };
  }

  function run(name) {
    if (!home) return Promise.reject(new Error('the page is not ready yet'));
    if (running) return Promise.reject(new Error(`${running.name} is running`));
    if (!Object.hasOwn(PROGRAMS, name)) return Promise.reject(new Error(`no program named ${name}`));
    running = { name, view: null };
    say('');
    showRunning();
    const finished = (async () => {
      const program = await load(name);
      return new Promise((resolve, reject) => {
        let module = null;
        const host = {
          attach(base) {
            running.view = { module, base };
            copyMachine(home, running.view);
            current = running.view;
            return paced;
          },
          detach() {
            copyMachine(running.view, home);
            current = home;
          },
          frame(pixels, palette) {
            frames++;
            if (typeof vga.onframe === 'function') {
              const bytes = heap(current);
              vga.onframe(bytes.slice(pixels, pixels + 64000), bytes.slice(palette, palette + 768));
            }
          },
        };
        const settings = {
          vgaHost: host,
          thisProgram: name,
          instantiateWasm: instantiate(program.wasm),
          preRun: [(m) => { for (const [file, bytes] of program.files) m.FS.writeFile(file, bytes); }],
          print: (line) => console.log(`${name}: ${line}`),
          printErr: (line) => console.warn(`${name}: ${line}`),
          onExit: resolve,
          onAbort: (what) => {
            // A program that dies mid-run leaves the machine as it was at that moment.
            if (current !== home) host.detach();
            reject(new Error(`${name} stopped: ${what}`));
          },
        };
        module = settings;  // the factory fills in this same object
        program.factory(settings).catch(reject);
      });
    })();
    return finished.then(
      (status) => { running = null; showIdle(); return status; },
      (error) => { running = null; showIdle(); say(`${name} could not run: ${error.message}`); throw error; });
  }

  // ---- keys

  function key(k) {
    let code;
    if (typeof k === 'number') code = k;
    else if (typeof k === 'string' && k.length === 1) code = k.charCodeAt(0);
    else if (typeof k === 'string' && Object.hasOwn(KEY_NAMES, k.toLowerCase())) code = KEY_NAMES[k.toLowerCase()];
    if (!Number.isInteger(code) || code < 0 || code > 255)
      throw new Error(`unknown key ${JSON.stringify(k)} (names: ${Object.keys(KEY_NAMES).join(', ')}; any other key is one character)`);
    if (!home) throw new Error('the page is not ready yet');
    return pushKey(current, code);
  }

  function keyCode(event) {
    if (event.ctrlKey || event.metaKey || event.altKey) return null;
    if (event.key === 'Escape') return 27;
    if (event.key === 'Enter') return 13;
    if (event.key === 'Backspace') return 8;
    if (event.key === 'Tab') return 9;
    if (event.key.length === 1 && event.key.charCodeAt(0) < 256) return event.key.charCodeAt(0);
    return null;
  }

  document.addEventListener('keydown', (event) => {
    if (event.key === 'F11') {
      event.preventDefault();
      toggleFullscreen();
      return;
    }
    if (!running) return;
    const code = keyCode(event);
    if (code === null) return;
    event.preventDefault();
    pushKey(current, code);
  });

  // A tap or a click on the screen is Enter while a program runs.
  canvas.addEventListener('pointerdown', (event) => {
    if (!running) return;
    event.preventDefault();
    pushKey(current, 13);
  });

  // ---- the prompt, the buttons, fullscreen and screenshots

  function showRunning() {
    command.disabled = true;
    command.placeholder = `${running.name} is running: ${PROGRAMS[running.name].about}`;
    for (const b of buttons.querySelectorAll('button')) b.disabled = true;
    document.activeElement?.blur?.();
  }

  function showIdle() {
    command.disabled = false;
    command.placeholder = 'a program\'s name, then Enter';
    for (const b of buttons.querySelectorAll('button')) b.disabled = false;
    command.focus({ preventScroll: true });
  }

  // Runs a program the user named, or says there is none of that name.
  function runNamed(name) {
    if (!Object.hasOwn(PROGRAMS, name)) {
      say(`Bad command or file name: ${name}. The programs: ${Object.keys(PROGRAMS).join(', ')}.`);
      return;
    }
    run(name).catch(() => {});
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
    const png = await screenshot();
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([png], { type: 'image/png' }));
    link.download = 'vga-shot.png';
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  });

  // ---- PNG, as vga shot writes it: palette indices under the DAC's palette, pixels 5:6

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

  const widen6 = (v) => ((v & 63) << 2) | ((v & 63) >> 4);

  async function screenshot() {
    const s = vga.screen();
    let width, height, indices, palette;
    if (s.mode === 0x13) {
      [width, height, indices, palette] = [320, 200, s.pixels, s.palette];
    } else {
      const borrowed = machine._vga_borrowed_screen();
      machine.HEAPU8.set(publishedScreen(), borrowed);
      [width, height] = [640, 400];
      const cells = machine._vga_text_cells(borrowed), colours = machine._vga_text_colours();
      indices = machine.HEAPU8.slice(cells, cells + width * height);
      palette = machine.HEAPU8.slice(colours, colours + 48);
    }
    const raw = new Uint8Array((width + 1) * height);
    for (let y = 0; y < height; y++) raw.set(indices.subarray(y * width, (y + 1) * width), y * (width + 1) + 1);
    const header = new Uint8Array(13), hv = new DataView(header.buffer);
    hv.setUint32(0, width);
    hv.setUint32(4, height);
    header.set([8, 3, 0, 0, 0], 8);  // eight bits, indexed
    const plte = palette.map(widen6);
    const phys = new Uint8Array(9), pv = new DataView(phys.buffer);
    pv.setUint32(0, 6);  // pixels per unit across 6, down 5: each pixel 5 wide to 6 high
    pv.setUint32(4, 5);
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
    get running() { return running ? running.name : null; },
    // Frames completed since the page loaded.
    get frames() { return frames; },
    // How many keys wait in the machine's buffer.
    get keys() { return home ? keysWaiting(current) : 0; },
    // When set, called at every completed frame, before the program goes on, with the pixels
    // (64,000 palette indices) and the palette (768 six-bit values, red, green, blue of entries 0
    // to 255): a frames-file record, in two Uint8Arrays of the caller's own.
    onframe: null,
    // Runs a program on the page's machine; a Promise of its exit status. Rejected while another
    // runs, for a name that is no program, or when its files cannot be loaded.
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
    // A Promise of the screen as the PNG vga shot writes.
    screenshot,
  };
  window.vga = vga;

  // ---- start: the page's machine powered on, in text mode, with the programs listed

  function greet() {
    const names = Object.keys(PROGRAMS);
    const width = Math.max(...names.map((n) => n.length)) + 2;
    const lines = ['Varnhold 1995, running again', '',
      ...names.map((n) => `  ${n.padEnd(width)}${PROGRAMS[n].about}`), '',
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
      b.title = PROGRAMS[name].about;
      b.addEventListener('click', () => runNamed(name));
      buttons.appendChild(b);
    }
  }

  async function start() {
    if (typeof WebAssembly !== 'object') throw new Error('this browser does not run WebAssembly');
    const [wasm] = await Promise.all([
      fetchBytes('machine.wasm').then((bytes) => WebAssembly.compile(bytes)),
      loadScript('machine.js'),
    ]);
    const settings = {
      vgaHost: { attach: () => false, detach() {}, frame() {} },
      instantiateWasm: instantiate(wasm),
    };
    machine = await window.vga_page_machine(settings);
    const l = machine._vga_layout() >> 2, h = machine.HEAP32;
    layout = {
      size: h[l], written: h[l + 1], read: h[l + 2], keys: h[l + 3], slots: h[l + 4],
      publishedSequence: h[l + 5], published: h[l + 6], screenSize: h[l + 7],
      mode: h[l + 8], vram: h[l + 9], dac: h[l + 10], text: h[l + 11],
    };
    machine._vga_power_on();
    home = { module: machine, base: machine._vga_machine() };
    current = home;
    greet();
    showIdle();
    const first = params.get('run');
    if (first) runNamed(first.toLowerCase());
  }

  requestAnimationFrame(draw);
  start().catch((error) => say(`The machine could not be started: ${error.message}`));
})();
