// display.js -- how the page shows its machine: the canvas fitted 4:3 to the monitor, the picture
// sharp or as a CRT (a WebGL2 shader), the refreshes that pace the display's rate, and what each
// refresh showed. The machine never sees any of it: shots, screen() and onframe stay exact.
'use strict';

window.VgaDisplay = (() => {
  const RATES = ['exact', 'display'];
  const LOOKS = ['sharp', 'crt'];
  const MEASURED = 120;       // refreshes the display's rate is measured over

  // The CRT: a VGA monitor's lines (mode 13h draws each of its 200 rows twice), each device row
  // the share of its line's light that the machine module gives (the monitor window's own
  // profile, view/crt_look.h), its colour mixed with the next line's where the row reaches into
  // it. A picture column stays sharp, its edges blended over one device pixel; a line is never
  // brighter than the palette's colour. One read of the picture a device pixel, one of its row.
  const VERTEX = `#version 300 es
    void main() {
      vec2 corner = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
      gl_Position = vec4(corner, 0.0, 1.0);
    }`;
  const FRAGMENT = `#version 300 es
    precision highp float;
    precision highp int;
    uniform sampler2D picture;
    uniform sampler2D rows;  // a device row a texel: its share of the colour, the next line's of that
    uniform vec2 pictureSize;
    uniform vec2 canvasSize;
    uniform int lines;
    out vec4 colour;
    void main() {
      vec2 at = vec2(gl_FragCoord.x, canvasSize.y - gl_FragCoord.y);
      float across = at.x * pictureSize.x / canvasSize.x, edge = pictureSize.x / canvasSize.x;
      float within = fract(across);
      float column = floor(across) + 0.5 + (within - clamp(within, edge / 2.0, 1.0 - edge / 2.0)) / edge;
      int y = int(at.y), n = y * lines / int(canvasSize.y);
      float row = floor(float(n) * pictureSize.y / float(lines));
      float next = min(floor(float(n + 1) * pictureSize.y / float(lines)), pictureSize.y - 1.0);
      vec2 beam = texelFetch(rows, ivec2(y, 0), 0).rg;
      float down = row + 0.5 + beam.g * (next - row);
      colour = vec4(texture(picture, vec2(column, down) / pictureSize).rgb * beam.r, 1.0);
    }`;

  function median(values) {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[sorted.length >> 1];
  }

  // elements: {canvas, crt, monitor, note, stats, settings, toggle}; say shows a message.
  function create(elements, params, say) {
    const { canvas, crt, monitor, note, stats: statsBox, settings, toggle } = elements;
    let rate = 'exact', look = 'sharp';
    let machine = null, sequenceOf = null, screenOf = null;
    const source = document.createElement('canvas');  // the screen at its own size
    const sharp = document.createElement('canvas');   // times whole factors, 4:3
    let drawn = { sequence: -1, lit: null, size: '', look: '' };
    let held = null;             // a screen not to draw: the one before a program run at once
    let waiter = null;           // the program's wait for the next refresh
    const intervals = [];        // the last refreshes' intervals, ms
    let lastRefresh = null, statsShownAt = -Infinity;
    // What the refreshes showed of the program running (or that ran last).
    let counting = false;
    let count = { completed: 0, onScreen: 0, showings: 0, shown: 0, repeated: 0, dropped: 0 };
    let gl = null, glFailed = '', glParts = null;

    // ---- the rate, the look, and their controls

    function setRate(value) {
      if (!RATES.includes(value)) throw new Error(`unknown rate ${JSON.stringify(value)} (exact or display)`);
      rate = value;
      settings.elements.rate.value = value;
      // A wait for a refresh ends at once, so the program follows the clock now asked for.
      if (value === 'exact' && waiter) {
        const wake = waiter;
        waiter = null;
        wake(-1);
      }
    }

    function setLook(value) {
      if (!LOOKS.includes(value)) throw new Error(`unknown look ${JSON.stringify(value)} (sharp or crt)`);
      look = value;
      settings.elements.look.value = value;
    }

    function showStats(on) {
      statsBox.hidden = !on;
      settings.elements.stats.checked = on;
      statsShownAt = -Infinity;
    }

    for (const [name, set, values] of [['rate', setRate, RATES], ['look', setLook, LOOKS]]) {
      const asked = params.get(name);
      if (asked === null) continue;
      if (values.includes(asked.toLowerCase())) set(asked.toLowerCase());
      else say(`?${name}=${asked} is no ${name}: ${values.join(' or ')}. The page shows ${name === 'rate' ? rate : look}.`);
    }
    setRate(rate);
    setLook(look);
    showStats(params.has('stats'));
    settings.addEventListener('change', (event) => {
      const input = event.target;
      if (input.name === 'rate') setRate(input.value);
      else if (input.name === 'look') setLook(input.value);
      else if (input.name === 'stats') showStats(input.checked);
    });
    settings.addEventListener('submit', (event) => event.preventDefault());
    toggle.addEventListener('click', () => {
      settings.hidden = !settings.hidden;
      toggle.setAttribute('aria-expanded', String(!settings.hidden));
    });
    // The window's keys: F9 turns the look; F8, the page's own, the stats. No program sees them.
    document.addEventListener('keydown', (event) => {
      if (event.key === 'F9') setLook(look === 'sharp' ? 'crt' : 'sharp');
      else if (event.key === 'F8') showStats(statsBox.hidden);
      else return;
      event.preventDefault();
    });

    // ---- fitting: the largest 4:3 rectangle in the monitor, in device pixels; the rest black

    function fit() {
      const ratio = window.devicePixelRatio || 1;
      const box = monitor.getBoundingClientRect();
      const width = Math.max(4, Math.floor(Math.min(box.width, box.height * 4 / 3) * ratio / 4) * 4);
      const height = width * 3 / 4;
      for (const c of [canvas, crt]) {
        if (c.width !== width || c.height !== height) {
          c.width = width;
          c.height = height;
        }
        c.style.width = `${width / ratio}px`;
        c.style.height = `${height / ratio}px`;
      }
      return `${width}x${height}`;
    }

    // ---- the CRT, on WebGL2

    function startGl() {
      // The picture is kept, so that what the display shows can be read back (tests, toDataURL).
      const context = crt.getContext('webgl2', { alpha: false, antialias: false, depth: false, stencil: false, preserveDrawingBuffer: true });
      if (!context) {
        glFailed = 'this browser gives the page no WebGL2';
        return false;
      }
      const compile = (type, text) => {
        const shader = context.createShader(type);
        context.shaderSource(shader, text);
        context.compileShader(shader);
        return shader;
      };
      const program = context.createProgram();
      context.attachShader(program, compile(context.VERTEX_SHADER, VERTEX));
      context.attachShader(program, compile(context.FRAGMENT_SHADER, FRAGMENT));
      context.linkProgram(program);
      if (!context.getProgramParameter(program, context.LINK_STATUS)) {
        glFailed = `its shader does not build here (${context.getProgramInfoLog(program)})`;
        return false;
      }
      context.useProgram(program);
      context.bindVertexArray(context.createVertexArray());
      // The picture on unit 0, filtered; the rows' shares on unit 1, read texel by texel.
      for (const [unit, name, filter] of [[0, 'picture', context.LINEAR], [1, 'rows', context.NEAREST]]) {
        context.activeTexture(context.TEXTURE0 + unit);
        context.bindTexture(context.TEXTURE_2D, context.createTexture());
        for (const [key, value] of [[context.TEXTURE_MIN_FILTER, filter], [context.TEXTURE_MAG_FILTER, filter],
          [context.TEXTURE_WRAP_S, context.CLAMP_TO_EDGE], [context.TEXTURE_WRAP_T, context.CLAMP_TO_EDGE]])
          context.texParameteri(context.TEXTURE_2D, key, value);
        context.uniform1i(context.getUniformLocation(program, name), unit);
      }
      context.activeTexture(context.TEXTURE0);
      context.pixelStorei(context.UNPACK_ALIGNMENT, 1);
      context.uniform1i(context.getUniformLocation(program, 'lines'), machine._vga_crt_lines());
      glParts = {
        pictureSize: context.getUniformLocation(program, 'pictureSize'),
        canvasSize: context.getUniformLocation(program, 'canvasSize'),
        width: 0, height: 0, rows: 0,
      };
      gl = context;
      return true;
    }

    crt.addEventListener('webglcontextlost', (event) => {
      event.preventDefault();
      gl = null;
      glFailed = 'its WebGL2 context was lost';
    });
    crt.addEventListener('webglcontextrestored', () => { glFailed = ''; });

    // The look shown, and why it is not the one asked for.
    function lookShown() {
      if (look === 'sharp') return ['sharp', ''];
      if (!gl && (glFailed || !startGl())) return ['sharp', `CRT look: ${glFailed}; shown sharp.`];
      const lines = machine._vga_crt_lines(), least = machine._vga_crt_least_height();
      if (canvas.height < least) {
        // Rounded down, so that the figure is never the least itself.
        const perLine = (Math.floor(canvas.height * 100 / lines) / 100).toFixed(2);
        return ['sharp', `CRT look: ${perLine} device pixels a line here, fewer than the ${least / lines} its gaps need; shown sharp until the screen is larger (fullscreen, a larger window).`];
      }
      return ['crt', ''];
    }

    function drawCrt(pixels, width, height) {
      if (glParts.width !== width || glParts.height !== height) {
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, width, height, 0, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
        glParts.width = width;
        glParts.height = height;
      } else {
        gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
      }
      if (glParts.rows !== crt.height) {
        const rows = machine._vga_crt_rows(crt.height);
        gl.activeTexture(gl.TEXTURE1);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RG8, crt.height, 1, 0, gl.RG, gl.UNSIGNED_BYTE,
          machine.HEAPU8.subarray(rows, rows + crt.height * 2));
        gl.activeTexture(gl.TEXTURE0);
        glParts.rows = crt.height;
      }
      gl.viewport(0, 0, crt.width, crt.height);
      gl.uniform2f(glParts.pictureSize, width, height);
      gl.uniform2f(glParts.canvasSize, crt.width, crt.height);
      gl.drawArrays(gl.TRIANGLES, 0, 3);
    }

    // ---- sharp: whole factors that make the picture 4:3 and at least as tall as the canvas, so
    // that filtering only ever shrinks it and no row or column comes out wider than its neighbours

    function drawSharp(pixels, width, height) {
      if (source.width !== width || source.height !== height) {
        source.width = width;
        source.height = height;
      }
      source.getContext('2d').putImageData(new ImageData(pixels, width, height), 0, 0);
      const across = machine._vga_pixel_width(), down = machine._vga_pixel_height();
      const times = Math.max(1, Math.ceil(canvas.height / (down * height)));
      const sw = across * width * times, sh = down * height * times;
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

    function draw(now, size) {
      const sequence = sequenceOf();
      if (sequence === held) return;
      held = null;
      const [shownLook, why] = lookShown();
      if (note.textContent !== why) {
        note.textContent = why;
        note.hidden = !why;
      }
      crt.hidden = shownLook !== 'crt';
      // The machine module draws every screen, a program's too: it is copied in first.
      const borrowed = machine._vga_borrowed_screen();
      if (sequence !== drawn.sequence) machine.HEAPU8.set(screenOf(), borrowed);
      const lit = machine._vga_cursor_lit(borrowed, now);
      if (sequence === drawn.sequence && lit === drawn.lit && size === drawn.size && shownLook === drawn.look) return;
      drawn = { sequence, lit, size, look: shownLook };
      const picture = machine._vga_render(borrowed, lit);
      const h32 = machine.HEAP32, width = h32[picture >> 2], height = h32[(picture >> 2) + 1];
      const pixels = new Uint8ClampedArray(machine.HEAPU8.buffer, picture + 8, width * height * 4);
      if (shownLook === 'crt') drawCrt(new Uint8Array(pixels.buffer, pixels.byteOffset, pixels.length), width, height);
      else drawSharp(pixels, width, height);
    }

    // ---- what the refreshes showed: the frame on the screen at each, once, more, or never

    function countShowing() {
      if (!counting || count.completed === 0) return;
      if (count.completed !== count.onScreen) {
        if (count.showings === 1) count.shown++;
        else if (count.showings > 1) count.repeated++;
        count.dropped += count.completed - count.onScreen - 1;
        count.onScreen = count.completed;
        count.showings = 0;
      }
      count.showings++;
    }

    function stats() {
      return {
        completed: count.completed,
        shown: count.shown + (count.showings === 1 ? 1 : 0),
        dropped: count.dropped,
        repeated: count.repeated + (count.showings > 1 ? 1 : 0),
        refresh: intervals.length ? 1000 / median(intervals) : 0,
      };
    }

    function showStatsBox(now) {
      if (statsBox.hidden || now - statsShownAt < 250) return;
      statsShownAt = now;
      const s = stats();
      statsBox.textContent = [`rate ${rate}, look ${drawn.look || look}`, `completed ${s.completed}`,
        `shown once ${s.shown}`, `never shown ${s.dropped}`, `shown again ${s.repeated}`,
        `refresh ${s.refresh.toFixed(2)} Hz`].join('\n');
    }

    function refresh(now) {
      requestAnimationFrame(refresh);
      if (lastRefresh !== null) {
        intervals.push(now - lastRefresh);
        if (intervals.length > MEASURED) intervals.shift();
      }
      lastRefresh = now;
      const size = fit();
      if (machine) {
        draw(now, size);
        countShowing();
      }
      showStatsBox(now);
      // The program makes its next frame now that this one is on the screen.
      if (waiter) {
        const wake = waiter;
        waiter = null;
        wake(now);
      }
    }

    fit();
    requestAnimationFrame(refresh);

    return {
      // Draws the screen the machine module's machine, or a program's, last published; held,
      // not the one published now, but from the next on, or once released.
      show(machineModule, sequence, screen, hold = false) {
        machine = machineModule;
        sequenceOf = sequence;
        screenOf = screen;
        held = hold ? sequence() : null;
      },
      release() { held = null; },
      programStarted() {
        count = { completed: 0, onScreen: 0, showings: 0, shown: 0, repeated: 0, dropped: 0 };
        counting = true;
      },
      frameCompleted() { count.completed++; },
      // Draws the screen now, not at the next refresh: a seek's frame, before it settles.
      drawNow() {
        drawn.sequence = -1;
        if (machine) draw(performance.now(), fit());
      },
      programEnded() {
        counting = false;
        waiter = null;
      },
      // Calls wake with the next refresh's time once it is drawn; with -1 when the rate turns
      // exact first.
      nextRefresh(wake) { waiter = wake; },
      get rate() { return rate; },
      set rate(value) { setRate(value); },
      get look() { return look; },
      set look(value) { setLook(value); },
      get stats() { return stats(); },
    };
  }

  return { create };
})();
