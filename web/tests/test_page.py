#!/usr/bin/python3
"""The web page in headless Chromium: the programs exact against the native build, what the canvas
shows, keys, the machine carried from one program to the next, the prompt, pacing, failures.

    web/tests/test_page.py [unittest arguments]
The page is looked for in $VGA_SITE (build-web/site), the native programs in $VGA_NATIVE_BIN
(build/bin).
"""
import base64
import contextlib
import functools
import http.server
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SITE = os.environ.get("VGA_SITE") or os.path.join(TOP, "build-web", "site")
NATIVE = os.environ.get("VGA_NATIVE_BIN") or os.path.join(TOP, "build", "bin")
FRAME_BYTES = 64000 + 768
# A WebAssembly module that compiles but cannot be instantiated: it imports a function no page gives.
UNLINKABLE_WASM = bytes([0, 0x61, 0x73, 0x6D, 1, 0, 0, 0,
                         1, 4, 1, 0x60, 0, 0,  # one type: () -> ()
                         2, 15, 1, 3, *b"env", 7, *b"missing", 0, 0])  # env.missing of that type

# Frame digests taken in the page: CRC-32 of the pixels, then the palette, as zlib computes it.
COLLECT_DIGESTS = """
  const table = Array.from({length: 256}, (_, n) => {
    let c = n; for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1; return c >>> 0; });
  const crc = (bytes, c) => { c = ~c; for (let i = 0; i < bytes.length; i++) c = table[(c ^ bytes[i]) & 255] ^ (c >>> 8); return ~c >>> 0; };
  window.digests = [];
  vga.onframe = (pixels, palette) => digests.push(crc(palette, crc(pixels, 0)));
"""

# The CRC-32 of the screen shown (pixels, then palette), and how many probed pixel centres of the
# canvas are not the screen's widened colours.
SHOWN = """
  const table = Array.from({length: 256}, (_, n) => {
    let c = n; for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1; return c >>> 0; });
  const crc = (bytes, c) => { c = ~c; for (let i = 0; i < bytes.length; i++) c = table[(c ^ bytes[i]) & 255] ^ (c >>> 8); return ~c >>> 0; };
  const c = document.getElementById('screen'), s = vga.screen();
  const image = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let wrong = 0;
  for (let y = 3; y < 200; y += 13) for (let x = 2; x < 320; x += 11) {
    const cx = Math.floor((x + 0.5) * c.width / 320), cy = Math.floor((y + 0.5) * c.height / 200);
    const at = (cy * c.width + cx) * 4, index = s.pixels[y * 320 + x];
    if ([0, 1, 2].some(k => image[at + k] !== (((s.palette[index * 3 + k] & 63) << 2) | ((s.palette[index * 3 + k] & 63) >> 4)))) wrong++;
  }
  return {frame: vga.frame, paused: vga.paused, running: vga.running, digest: crc(s.palette, crc(s.pixels, 0)), wrong};
"""

# Each frame shown from now on, by number and digest.
COLLECT_SHOWN = COLLECT_DIGESTS.replace("digests.push(crc(palette, crc(pixels, 0)))",
                                        "digests.push([vga.frame, crc(palette, crc(pixels, 0))])")

# A time control's Promise: {frame} it settled on, or {error}.
TIME = "const done = arguments[arguments.length - 1];" \
       "vga[arguments[0]](...[...arguments].slice(1, -1)).then(f => done({frame: f}), e => done({error: e.message}));"

RUN = "const done = arguments[arguments.length - 1];" \
      "vga.run(arguments[0]).then(s => done({status: s, frames: vga.frames, keys: vga.keys}), e => done({error: String(e)}));"


def native_digests(program, machine_dir):
    """Runs the native program unpaced with a frames file; the CRC-32 of every frame."""
    frames = os.path.join(machine_dir, program + ".frames")
    env = dict(os.environ, VGA_MACHINE=os.path.join(machine_dir, "machine"), VGA_PACE="off",
               VGA_MONITOR="off", VGA_FRAMES=frames)
    subprocess.run([os.path.join(NATIVE, program)], cwd=NATIVE, env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, check=True, timeout=120)
    digests = []
    with open(frames, "rb") as f:
        while record := f.read(FRAME_BYTES):
            digests.append(zlib.crc32(record))
    return digests


def native_gif(program, first, frames, scratch):
    """The GIF `vga record --from FIRST [--frames N]` writes of the native program, unpaced."""
    out = os.path.join(scratch, f"{program}-{first}.gif")
    env = dict(os.environ, VGA_MACHINE=os.path.join(scratch, "machine"), VGA_PACE="off", VGA_MONITOR="off")
    limit = ["--frames", str(frames)] if frames else []
    subprocess.run([os.path.join(NATIVE, "vga"), "record", "--from", str(first), *limit, out, "--",
                    os.path.join(NATIVE, program)], cwd=NATIVE, env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, check=True, timeout=120)
    with open(out, "rb") as f:
        return f.read()


def native_records(program, scratch):
    """Every frame of the native program's run unpaced: 64,000 indices, then 768 palette bytes."""
    frames = os.path.join(scratch, program + ".frames")
    env = dict(os.environ, VGA_MACHINE=os.path.join(scratch, "machine"), VGA_PACE="off",
               VGA_MONITOR="off", VGA_FRAMES=frames)
    subprocess.run([os.path.join(NATIVE, program)], cwd=NATIVE, env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, check=True, timeout=120)
    with open(frames, "rb") as f:
        data = f.read()
    return [data[i:i + FRAME_BYTES] for i in range(0, len(data), FRAME_BYTES)]


# A clip's Blob, in base64 with what the clip said: {from, to, type, size, progress: [[done,
# total]...], base64}, or {error}.
CLIP = """
  const done = arguments[arguments.length - 1], options = arguments[0], progress = [];
  options.onprogress = (d, t) => progress.push([d, t]);
  vga.clip(options).then(async (blob) => {
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    done({from: blob.from, to: blob.to, type: blob.type, size: blob.size, progress, base64: btoa(text)});
  }, (e) => done({error: e.message}));
"""


SCREENSHOT = """
  const done = arguments[0];
  vga.screenshot().then(async (png) => done({blob: png instanceof Blob, type: png.type,
                                             bytes: Array.from(new Uint8Array(await png.arrayBuffer()))}),
                        (e) => done({error: e.message}));
"""


# Time in the page made a clock of the test's own, for what depends on exact times (pacing): its
# timers and refreshes (every REFRESH_MS from 0) fire in the order they are due, each at its time,
# one a turn, as soon as the page has run the one before. However busy the machine, the page sees
# a machine that does its work in no time; what it does over a stretch is exact.
VIRTUAL_CLOCK = """
  (() => {
    const REFRESH_MS = %r;
    let now = performance.now(), order = 0, ticking = false;
    let nextRefresh = Math.ceil(now / REFRESH_MS) * REFRESH_MS, waiting = [];
    const timers = new Map();
    const channel = new MessageChannel();
    const tick = () => { if (!ticking) { ticking = true; channel.port2.postMessage(0); } };
    channel.port1.onmessage = () => {
      ticking = false;
      let first = null;
      for (const t of timers.values()) if (!first || t.at < first.at || (t.at === first.at && t.order < first.order)) first = t;
      const refresh = waiting.length ? nextRefresh : Infinity;
      if (!first && refresh === Infinity) return;  // nothing is due until the page asks again
      try {
        if (first && first.at <= refresh) {
          timers.delete(first.id);
          now = Math.max(now, first.at);
          first.callback(...first.args);
        } else {
          now = Math.max(now, refresh);
          nextRefresh = refresh + REFRESH_MS;
          for (const callback of waiting.splice(0)) callback(now);
        }
      } finally {
        tick();
      }
    };
    performance.now = () => now;
    window.setTimeout = (callback, ms = 0, ...args) => {
      const id = ++order;
      timers.set(id, {id, order, at: now + Math.max(0, Number(ms) || 0), callback, args});
      tick();
      return id;
    };
    window.clearTimeout = (id) => { timers.delete(id); };
    window.requestAnimationFrame = (callback) => { waiting.push(callback); tick(); return waiting.length; };
  })();"""

# Settles after the page's next n refreshes.
REFRESHES = """
  const [n, done] = arguments;
  let left = n;
  const count = () => (--left > 0 ? requestAnimationFrame(count) : done());
  requestAnimationFrame(count);"""


def widen6(v):
    return ((v & 63) << 2) | ((v & 63) >> 4)


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(os.path.join(SITE, "index.html")):
            raise unittest.SkipTest(f"no web page built at {SITE} (scripts/web --build makes it)")
        cls.server = browser.serve(SITE)
        cls.base = cls.server.__enter__()
        cls.driver = browser.start_browser()
        cls.driver.set_script_timeout(120)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.__exit__(None, None, None)

    def open(self, query=""):
        self.driver.get(self.base + query)
        browser.wait_for(self.driver, "return window.vga && vga.ready")

    @contextlib.contextmanager
    def virtual_clock(self, refresh_ms=1000 / 60):
        """Pages opened meanwhile run on the test's clock (VIRTUAL_CLOCK), refreshing every
        refresh_ms."""
        added = self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": VIRTUAL_CLOCK % refresh_ms})
        try:
            yield
        finally:
            self.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", {"identifier": added["identifier"]})

    def refreshes(self, n):
        """Waits for the page's next n refreshes: the page has had its turns all that while."""
        self.driver.execute_async_script(REFRESHES, n)

    def until(self, ms):
        """Waits until the page's clock reads ms."""
        browser.wait_for(self.driver, f"return performance.now() >= {ms}")

    native = {}

    def native_frames(self, program):
        """The native program's frame digests, run once for every test that asks."""
        if not os.access(os.path.join(NATIVE, program), os.X_OK):
            self.skipTest(f"no native build at {NATIVE} to compare with (scripts/build build)")
        if program not in Page.native:
            with tempfile.TemporaryDirectory() as scratch:
                Page.native[program] = native_digests(program, scratch)
        return Page.native[program]

    def time(self, control, *args):
        """Calls vga.pause, resume, step or seek; the frame its Promise settled on."""
        result = self.driver.execute_async_script(TIME, control, *args)
        self.assertNotIn("error", result, (control, args, result))
        return result["frame"]

    def time_refused(self, control, *args):
        return self.driver.execute_async_script(TIME, control, *args).get("error")

    def run_program(self, name):
        result = self.driver.execute_async_script(RUN, name)
        self.assertNotIn("error", result, result)
        return result

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def viewport(self, width, height):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})

    def expected_errors(self, *parts):
        """The browser's errors since the last look, each expected to mention one of parts."""
        errors = [e["message"] for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
        for error in errors:
            self.assertTrue(any(p in error for p in parts), error)
        return errors

    def layout(self):
        return self.js("""
          const rect = (id) => { const r = document.getElementById(id).getBoundingClientRect();
                                 return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height}; };
          const e = document.documentElement;
          return {width: innerWidth, height: innerHeight, scrollWidth: e.scrollWidth, scrollHeight: e.scrollHeight,
                  screen: rect('screen'), console: rect('console'), command: rect('command'), tools: rect('tools'),
                  programs: rect('programs'), timeline: rect('timeline')};""")

    def settled_layout(self):
        """The layout once it has stopped moving: a row that has just appeared (the timeline after
        a run) is fitted at the page's next refresh, not at once."""
        last, deadline = self.layout(), time.monotonic() + browser.GUARD
        while time.monotonic() < deadline:
            self.refreshes(2)
            layout = self.layout()
            if layout == last:
                break
            last = layout
        return last

    def assert_laid_out(self, layout):
        """Nothing scrolls; the screen is the largest 4:3 above the controls; they are in view."""
        self.assertLessEqual(layout["scrollWidth"], layout["width"], layout)
        self.assertLessEqual(layout["scrollHeight"], layout["height"], layout)
        above = layout["console"]["top"]
        self.assertAlmostEqual(layout["screen"]["width"], min(layout["width"], above * 4 / 3), delta=4, msg=layout)
        for part in ("command", "tools", "programs", "timeline"):
            box = layout[part]
            if part == "timeline" and box["width"] == 0:
                continue  # no program has run: no timeline
            self.assertTrue(box["left"] >= 0 and box["right"] <= layout["width"] and box["bottom"] <= layout["height"], (part, layout))
        self.assertGreaterEqual(layout["command"]["width"], 80, layout)

    def tearDown(self):
        # Whatever a test did, the page reported no error of its own.
        errors = [e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [], "errors in the browser console")

    def test_every_banner_frame_and_the_last_embers_frame_match_the_native_programs(self):
        banner = self.native_frames("banner")
        embers = self.native_frames("embers")
        self.assertEqual(len(banner), 2000)
        self.open("?pace=off")
        self.js(COLLECT_DIGESTS)
        self.assertEqual(self.run_program("banner")["status"], 0)
        page = self.js("return digests")
        self.assertEqual(len(page), 2000)
        first_difference = next((i for i, (a, b) in enumerate(zip(page, banner)) if a != b), None)
        self.assertIsNone(first_difference, f"banner's frame {first_difference} differs")
        self.js("digests = []")
        self.run_program("embers")
        self.assertEqual(self.js("return digests.length"), 300)
        self.assertEqual(self.js("return digests[299]"), embers[-1])

    def test_canvas_is_4_3_and_shows_the_widened_palette_at_pixel_centres(self):
        for size in ((1280, 1024), (1000, 400), (500, 700), (1600, 900)):
            self.driver.set_window_size(*size)
            self.open("?pace=off")
            self.js("vga.onframe = () => { if (vga.frames === 20) vga.key('x'); }")
            self.run_program("hello")
            # The canvas shows the last frame at its next refresh.
            self.refreshes(2)
            probe = self.js("""
              const c = document.getElementById('screen'), s = vga.screen();
              const image = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
              const wrong = [];
              for (let y = 0; y < 200; y += 7) for (let x = 0; x < 320; x += 5) {
                const cx = Math.floor((x + 0.5) * c.width / 320), cy = Math.floor((y + 0.5) * c.height / 200);
                const at = (cy * c.width + cx) * 4, index = s.pixels[y * 320 + x];
                const want = [0, 1, 2].map(k => ((s.palette[index * 3 + k] & 63) << 2) | ((s.palette[index * 3 + k] & 63) >> 4));
                if ([0, 1, 2].some(k => image[at + k] !== want[k])) wrong.push([x, y, [...image.slice(at, at + 3)], want]);
              }
              const box = c.getBoundingClientRect();
              return {width: c.width, height: c.height, cssWidth: box.width, cssHeight: box.height,
                      wrong: wrong.slice(0, 5), count: wrong.length};""")
            self.assertEqual(probe["width"] * 3, probe["height"] * 4, probe)
            self.assertAlmostEqual(probe["cssWidth"] * 3 / 4, probe["cssHeight"], delta=1)
            # Below two canvas pixels a pixel, filtering must blend neighbours, as on any monitor.
            if probe["width"] >= 640:
                self.assertEqual(probe["count"], 0, (size, probe))
        self.driver.find_element("id", "fullscreen").click()
        full = browser.wait_for(self.driver, """
          const c = document.getElementById('screen');
          return document.fullscreenElement && [document.fullscreenElement.id, c.width, c.height];""")
        self.assertEqual(full[0], "monitor")
        self.assertEqual(full[1] * 3, full[2] * 4)
        self.js("document.exitFullscreen()")
        self.driver.set_window_size(1280, 1024)

    def assert_screenshot_is_the_screen(self):
        """The page's screenshot is the indexed PNG vga shot writes of vga.screen()."""
        shot = self.screenshot()
        screen = self.js("const s = vga.screen(); return [Array.from(s.pixels), Array.from(s.palette)]")
        self.assertEqual(shot[:8], b"\x89PNG\r\n\x1a\n")
        chunks, at = {}, 8
        while at < len(shot):
            length = int.from_bytes(shot[at:at + 4], "big")
            kind, data = shot[at + 4:at + 8].decode(), shot[at + 8:at + 8 + length]
            self.assertEqual(zlib.crc32(shot[at + 4:at + 8 + length]), int.from_bytes(shot[at + 8 + length:at + 12 + length], "big"))
            chunks[kind] = chunks.get(kind, b"") + data
            at += 12 + length
        self.assertEqual(chunks["IHDR"], (320).to_bytes(4, "big") + (200).to_bytes(4, "big") + bytes([8, 3, 0, 0, 0]))
        self.assertEqual(chunks["PLTE"], bytes(widen6(v) for v in screen[1]))
        self.assertEqual(chunks["pHYs"], (6).to_bytes(4, "big") + (5).to_bytes(4, "big") + b"\0")
        rows = zlib.decompress(chunks["IDAT"])
        self.assertEqual(b"".join(rows[y * 321 + 1:(y + 1) * 321] for y in range(200)), bytes(screen[0]))
        self.assertEqual(set(rows[y * 321] for y in range(200)), {0})

    def screenshot(self):
        """The page's screenshot: a Blob of the PNG's bytes, as a clip's is."""
        shot = self.driver.execute_async_script(SCREENSHOT)
        self.assertEqual((shot.get("blob"), shot.get("type")), (True, "image/png"), shot)
        return bytes(shot["bytes"])

    def test_the_screenshot_is_the_indexed_png_vga_shot_writes(self):
        self.open("?pace=off")
        self.js("vga.onframe = () => { if (vga.frames === 300) vga.key('x'); }")
        self.run_program("banner")
        self.assert_screenshot_is_the_screen()

    def test_keys_end_banner_from_the_api_and_from_the_keyboard(self):
        from selenium.webdriver.common.action_chains import ActionChains
        self.open("?pace=off")
        self.js("vga.onframe = () => { if (vga.frames === 100) vga.key('esc'); }")
        result = self.run_program("banner")
        self.assertLess(result["frames"], 2000)
        self.assertEqual(result["keys"], 0, "banner takes the key that ends it")
        self.open()
        self.js("window.finished = null; vga.run('banner').then(s => finished = s)")
        browser.wait_for(self.driver, "return vga.frames > 10")
        ActionChains(self.driver).send_keys("q").perform()
        browser.wait_for(self.driver, "return finished !== null")
        self.assertLess(self.js("return vga.frames"), 2000)
        self.assertEqual(self.js("return vga.keys"), 0)
        unknown = self.js("try { vga.key('nosuch'); } catch (e) { return e.message; }")
        self.assertIn("names: esc, enter, space, tab, backspace", unknown)
        # A tap on the screen is Enter: hello ends on it and leaves it taken.
        self.js("window.finished = null; vga.run('hello').then(s => finished = s)")
        browser.wait_for(self.driver, "return vga.running === 'hello'")
        self.driver.find_element("id", "screen").click()
        browser.wait_for(self.driver, "return finished !== null")

    def test_the_machine_carries_over_from_one_program_to_the_next(self):
        self.open("?pace=off")
        self.assertEqual(self.js("return vga.screen().mode"), 3, "the page starts in text mode")
        self.js("vga.key('x')")
        result = self.run_program("embers")
        self.assertEqual(result["keys"], 1, "embers leaves the key that ended it")
        self.assertEqual(self.js("return vga.screen().mode"), 0x13)
        self.run_program("textmode")
        screen = self.js("const s = vga.screen(); return {mode: s.mode, text: Array.from(s.text.slice(0, 3))}")
        self.assertEqual(screen["mode"], 3)
        self.assertEqual(screen["text"], [0x0720] * 3, "textmode leaves a cleared 80x25 screen")
        self.assertEqual(self.js("return vga.keys"), 1, "and the key still waits")

    def test_the_prompt_runs_a_program_typed_at_it_and_the_url_runs_one_at_once(self):
        self.open("?pace=off")
        self.js("vga.key('x')")
        self.run_program("embers")
        field = self.driver.find_element("id", "command")
        field.send_keys("textmode\n")
        browser.wait_for(self.driver, "return vga.running === null && vga.screen().mode === 3")
        field.send_keys("nosuch\n")
        self.assertIn("Bad command or file name", self.js("return document.getElementById('message').textContent"))
        # The buttons are the programs the site lists, every one built; fonts_demo ends by itself.
        with open(os.path.join(SITE, "programs.json")) as f:
            listed = list(json.load(f))
        self.assertEqual(self.js("return [...document.querySelectorAll('#programs button')].map(b => b.textContent)"), listed)
        for name in listed:
            self.assertTrue(os.path.exists(os.path.join(SITE, name + ".wasm")), name)
        self.assertEqual(self.run_program("fonts_demo")["status"], 0)
        self.driver.get(self.base + "?run=embers&pace=off")
        browser.wait_for(self.driver, "return window.vga && vga.frames === 300 && vga.running === null")

    def test_paced_programs_run_at_the_displays_70_086_hz(self):
        # On the page's own clock, however busy the machine: never faster than its retraces (a
        # retrace a busy page wakes too late for is skipped, not made up; bench_page.py has the
        # figure on this machine).
        self.open()
        self.js("window.finished = null; vga.run('hello').then(s => finished = s)")
        browser.wait_for(self.driver, "return vga.frames > 0")
        start_frames, start = self.js("return [vga.frames, performance.now()]")
        self.refreshes(120)
        end_frames, end = self.js("return [vga.frames, performance.now()]")
        self.js("vga.key('x')")
        browser.wait_for(self.driver, "return finished !== null")
        self.assertGreater(end_frames, start_frames)
        self.assertLessEqual(end_frames - start_frames, (end - start) / 1000 * 70.086 + 1,
                             f"{end_frames - start_frames} frames in {end - start:.0f} ms")
        # On a clock that is never late, every retrace: the clock's rate, not the display's (60 Hz).
        with self.virtual_clock():
            self.open()
            got = self.run_hello_for(4)
        self.assertAlmostEqual(got["stats"]["refresh"], 60, places=6, msg=got)
        self.assert_frames_at_70_086_hz(got)

    # The page's refreshes, counted by the test, and the display's stats, both at once.
    SAMPLE = """
      if (!window.refreshes) { window.refreshes = 1; const count = () => { refreshes++; requestAnimationFrame(count); }; requestAnimationFrame(count); }
      return {stats: vga.stats, refreshes, frames: vga.frames, at: performance.now()};"""

    def run_hello_for(self, seconds):
        """hello run for a while by the page's clock; the frames and refreshes over that while (and
        a second), and the stats."""
        self.js("window.finished = null; vga.run('hello').then(s => finished = s)")
        browser.wait_for(self.driver, "return vga.frames > 2")
        self.js(self.SAMPLE)
        self.refreshes(2)  # the refreshes counted from their start
        first = self.js(self.SAMPLE)
        self.until(first["at"] + seconds * 1000)
        last = self.js(self.SAMPLE)
        self.js("vga.key('x')")
        browser.wait_for(self.driver, "return finished !== null")
        elapsed = (last["at"] - first["at"]) / 1000
        change = {k: last["stats"][k] - first["stats"][k] for k in ("completed", "shown", "dropped", "repeated")}
        return {"frames": last["frames"] - first["frames"], "refreshed": last["refreshes"] - first["refreshes"],
                "elapsed": elapsed, "rate": (last["frames"] - first["frames"]) / elapsed,
                "refreshes": (last["refreshes"] - first["refreshes"]) / elapsed,
                "change": change, "stats": last["stats"]}

    def assert_frames_at_70_086_hz(self, got):
        """One frame each retrace of the clock over the while, give or take the one at its edge."""
        self.assertAlmostEqual(got["frames"], got["elapsed"] * 70.086, delta=1, msg=got)

    def test_the_display_rate_shows_every_frame_once_and_the_exact_rate_leaves_some_unshown(self):
        for rate in ("display", "exact"):
            with self.virtual_clock():
                self.open(f"?rate={rate}")
                self.assertEqual(self.js("return vga.rate"), rate)
                got = self.run_hello_for(4)
            change, stats = got["change"], got["stats"]
            self.assertAlmostEqual(stats["refresh"], 60, places=6, msg=got)
            self.assertAlmostEqual(got["refreshed"], got["elapsed"] * 60, delta=1, msg=got)
            # Every frame completed is shown once, more, or never; the one on the screen is counted.
            self.assertLessEqual(stats["completed"] - (stats["shown"] + stats["dropped"] + stats["repeated"]), 1, got)
            if rate == "display":
                # One frame a refresh (60 Hz here): each shown once.
                self.assertAlmostEqual(got["frames"], got["refreshed"], delta=1, msg=got)
                self.assertEqual((stats["dropped"], stats["repeated"]), (0, 0), got)
            else:
                # The clock's 70.086 Hz on a slower display: what the refreshes cannot show is lost.
                self.assert_frames_at_70_086_hz(got)
                self.assertAlmostEqual(change["dropped"] / change["completed"], 1 - 60 / 70.086, delta=0.01, msg=got)
                self.assertEqual(stats["repeated"], 0, got)

    def test_a_display_faster_than_the_machine_runs_the_display_rate_as_exact(self):
        with self.virtual_clock(refresh_ms=8):  # 125 Hz
            self.open("?rate=display")
            got = self.run_hello_for(4)
        self.assertAlmostEqual(got["stats"]["refresh"], 125, places=6, msg=got)
        self.assert_frames_at_70_086_hz(got)
        self.assertEqual(got["stats"]["dropped"], 0, got)
        self.assertGreater(got["change"]["repeated"], 0, got)

    def test_the_display_panel_changes_the_rate_the_look_and_the_stats_while_a_program_runs(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        with self.virtual_clock():
            self.open()
        self.assertEqual(self.js("return [vga.rate, vga.look]"), ["exact", "sharp"])
        self.assertTrue(self.js("return document.getElementById('settings').hidden"))
        self.driver.find_element("id", "display").click()
        self.assertFalse(self.js("return document.getElementById('settings').hidden"))
        self.js("window.finished = null; vga.run('hello').then(s => finished = s)")
        self.js(self.SAMPLE)
        rates = []
        for rate in ("display", "exact"):
            self.driver.find_element("css selector", f"#settings input[name=rate][value={rate}]").click()
            self.assertEqual(self.js("return vga.rate"), rate)
            self.refreshes(30)
            start = self.js(self.SAMPLE)
            self.until(start["at"] + 2000)
            end = self.js(self.SAMPLE)
            rates.append([end[k] - start[k] for k in ("frames", "refreshes")] + [(end["at"] - start["at"]) / 1000])
        (display, refreshes, _), (exact, _, elapsed) = rates
        self.assertAlmostEqual(display, refreshes, delta=1, msg=rates)
        self.assertAlmostEqual(exact, elapsed * 70.086, delta=1, msg=rates)
        self.driver.find_element("css selector", "#settings input[name=look][value=crt]").click()
        self.assertEqual(self.js("return vga.look"), "crt")
        self.driver.find_element("css selector", "#settings input[name=stats]").click()
        stats = browser.wait_for(self.driver, "const s = document.getElementById('stats'); return !s.hidden && s.textContent")
        self.assertIn("never shown", stats)
        self.assertIn("refresh", stats)
        ActionChains(self.driver).send_keys(Keys.F8).perform()
        self.assertTrue(self.js("return document.getElementById('stats').hidden"), "F8 hides them")
        ActionChains(self.driver).send_keys(Keys.F9).perform()
        self.assertEqual(self.js("return vga.look"), "sharp", "F9 turns the look, as in the window")
        self.assertEqual(self.js("return [vga.running, vga.keys]"), ["hello", 0], "F8 and F9 are not the program's")
        self.js("vga.key('x')")
        browser.wait_for(self.driver, "return finished !== null")
        refused = self.js("""return ['rate', 'look'].map(p => { try { vga[p] = 'bogus'; return 'taken'; } catch (e) { return e.message; } })""")
        self.assertEqual(refused, ['unknown rate "bogus" (exact or display)', 'unknown look "bogus" (sharp or crt)'])
        self.open("?rate=bogus&look=crt")
        message = self.js("return document.getElementById('message').textContent")
        self.assertIn("?rate=bogus is no rate: exact or display", message)
        self.assertEqual(self.js("return [vga.rate, vga.look]"), ["exact", "crt"])

    # A column of what the display shows, device row after row, read at the next refresh.
    SHOWN_COLUMN = """
      const [x, done] = arguments;
      requestAnimationFrame(() => {
        const shown = ['crt', 'screen'].map(id => document.getElementById(id)).find(c => !c.hidden && getComputedStyle(c).display !== 'none');
        const copy = document.createElement('canvas');
        copy.width = 1; copy.height = shown.height;
        copy.getContext('2d').drawImage(shown, Math.floor((x + 0.5) * shown.width / 320), 0, 1, shown.height, 0, 0, 1, shown.height);
        const data = copy.getContext('2d').getImageData(0, 0, 1, shown.height).data;
        const rows = [];
        for (let y = 0; y < shown.height; y++) rows.push([data[y * 4], data[y * 4 + 1], data[y * 4 + 2]]);
        const note = document.getElementById('note');
        done({id: shown.id, rows, note: note.hidden ? '' : note.textContent});
      });"""

    def hello_shown(self, query, scale, column=200, size=(1000, 800)):
        """hello's picture, at a device pixel ratio, as the display shows it down one column (None:
        the first column whose 200 pixels are all lit)."""
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": size[0], "height": size[1], "deviceScaleFactor": scale, "mobile": False})
        self.open(query)
        self.js("vga.onframe = () => { if (vga.frames === 5) vga.key('x'); }")
        self.run_program("hello")
        screen = self.js("const s = vga.screen(); return [Array.from(s.pixels), Array.from(s.palette)]")
        lit = lambda x, y: any(screen[1][screen[0][y * 320 + x] * 3 + k] for k in range(3))
        if column is None:
            column = next(x for x in range(320) if all(lit(x, y) for y in range(200)))
        shown = self.driver.execute_async_script(self.SHOWN_COLUMN, column)
        colour = lambda y: [widen6(screen[1][screen[0][y * 320 + column] * 3 + k]) for k in range(3)]
        return shown, colour

    def crt_lines(self, rows, colour):
        """Of the CRT's 400 lines down a column: those whose brightest row is near the palette's
        colour of its pixel (never brighter) and has a dark gap below it, at most 0.6 of its own
        and the next line's brightest (for the last, below it); and the lines that are not."""
        height = len(rows)
        lines = {}
        for y in range(height):
            lines.setdefault(int((y + 0.5) * 400 / height), []).append(y)
        brightest = {n: max(ys, key=lambda y: sum(rows[y])) for n, ys in lines.items()}
        good, bad = 0, []
        for line in range(400):
            want, got = colour(line // 2), rows[brightest[line]]
            lit = all(b <= a + 3 for a, b in zip(want, got)) and sum(got) >= 0.8 * sum(want)
            end = brightest[line + 1] if line + 1 < 400 else height
            peak = min(sum(got), sum(rows[end])) if line + 1 < 400 else sum(got)
            gap = min((sum(rows[y]) for y in range(brightest[line] + 1, end)), default=None)
            if lit and gap is not None and gap <= 0.6 * peak:
                good += 1
            else:
                bad.append((line, got, want, gap))
        return good, bad

    def test_the_crt_look_draws_400_lines_with_gaps_in_the_palettes_colours_and_shots_stay_exact(self):
        try:
            # 1080p (1440x1080, 2.7 device pixels a line), and more.
            for scale, size, height in ((1, (1440, 1400), 1080), (1.7, (1000, 800), None), (3, (1000, 800), None)):
                shown, colour = self.hello_shown("?pace=off&look=crt", scale, None, size)
                self.assertEqual(shown["id"], "crt", shown["note"])
                rows = shown["rows"]
                if height:
                    self.assertEqual(len(rows), height, (scale, size))
                good, bad = self.crt_lines(rows, colour)
                self.assertEqual(good, 400, (len(rows), bad[:5]))
                self.assert_screenshot_is_the_screen()
        finally:
            self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    def test_the_crt_look_falls_back_to_sharp_saying_why(self):
        no_webgl2 = """
          const getContext = HTMLCanvasElement.prototype.getContext;
          HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
            return kind === 'webgl2' ? null : getContext.call(this, kind, ...rest); };"""
        try:
            # Fewer than two device pixels a line (750 device rows here), and no WebGL2.
            cases = [(1, None, "fewer than the 2"), (2, no_webgl2, "no WebGL2")]
            for scale, script, why in cases:
                added = script and self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": script})
                try:
                    shown, colour = self.hello_shown("?pace=off&look=crt", scale)
                finally:
                    if added:
                        self.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", {"identifier": added["identifier"]})
                self.assertEqual(shown["id"], "screen", (scale, shown["note"]))
                self.assertIn(why, shown["note"])
                self.assertIn("shown sharp", shown["note"])
                rows = shown["rows"]
                if script is None:
                    # The figure rounded down, never the 2 it falls short of.
                    self.assertLess(len(rows), 800)
                    self.assertIn(f"{int(len(rows) * 100 / 400) / 100:.2f} device pixels a line", shown["note"])
                for y in range(16, 200, 3):
                    self.assertEqual(rows[int((y + 0.5) * len(rows) / 200)], colour(y), (scale, y))
        finally:
            self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    def test_a_page_or_a_program_that_cannot_start_says_so_in_the_page(self):
        shown = "const m = document.getElementById('message'); return m.hidden ? '' : m.textContent"
        refusals = """const done = arguments[0], why = (p) => p.then(() => 'settled', (e) => e.message);
                      Promise.all([why(vga.run('hello')), why(vga.screenshot())]).then(done)"""
        with tempfile.TemporaryDirectory() as broken:
            shutil.copytree(SITE, broken, dirs_exist_ok=True)
            os.remove(os.path.join(broken, "banner.wasm"))
            for unlinkable in ("hello.wasm", "clip_encoder.wasm"):
                with open(os.path.join(broken, unlinkable), "wb") as f:
                    f.write(UNLINKABLE_WASM)
            with open(os.path.join(broken, "machine.wasm"), "wb") as f:
                f.write(b"not WebAssembly")
            with browser.serve(broken) as base:
                # A page that cannot start is laid out all the same, and refuses alike what needs it.
                self.viewport(640, 480)
                self.driver.get(base)
                message = browser.wait_for(self.driver, shown)
                self.assertIn("could not be started", message)
                self.assert_laid_out(self.layout())
                run_refused, shot_refused = self.driver.execute_async_script(refusals)
                self.assertEqual(run_refused, "the page is not ready yet")
                self.assertEqual(shot_refused, run_refused)
                self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
                self.expected_errors("machine.wasm", "404")
            os.remove(os.path.join(broken, "machine.wasm"))
            shutil.copy(os.path.join(SITE, "machine.wasm"), broken)
            self.driver.set_script_timeout(browser.GUARD)
            try:
                with browser.serve(broken) as base:
                    self.driver.get(base)
                    browser.wait_for(self.driver, "return window.vga && vga.ready")
                    result = self.driver.execute_async_script(RUN, "banner")
                    self.assertIn("banner.wasm", result.get("error", ""))
                    self.assertIn("banner.wasm", self.js(shown))
                    # A module that compiles but cannot be instantiated ends its run, and the next runs.
                    result = self.driver.execute_async_script(RUN, "hello")
                    self.assertIn("WebAssembly.instantiate", result.get("error", ""))
                    self.assertIn("hello could not run", self.js(shown))
                    self.assertFalse(self.js("return document.getElementById('command').disabled"))
                    self.assertEqual(self.run_program("textmode")["status"], 0)
                    # A clip encoder that cannot be instantiated rejects the clip, and the next is tried afresh.
                    self.js("vga.onframe = () => { if (vga.frames === 5) vga.key('x'); }")
                    self.run_program("embers")
                    refused = self.clip_refused(**{"from": 1, "to": 2})
                    self.assertIn("the clip encoder could not start", refused or "")
                    self.assertEqual(self.clip_refused(**{"from": 1, "to": 2}), refused)
                    self.expected_errors("banner.wasm", "404", "WebAssembly.instantiate")
            finally:
                self.driver.set_script_timeout(120)

    def test_opened_as_a_file_the_page_says_to_serve_it(self):
        self.driver.get("file://" + os.path.abspath(os.path.join(SITE, "index.html")))
        message = browser.wait_for(self.driver, "return document.getElementById('message').textContent")
        # The page's own sentence alone: the browser's reason for the fetch says nothing more.
        self.assertEqual(message, "The machine could not be started: this page has to be served, not opened as a "
                                  "file. Run scripts/web, or serve its directory with any static server "
                                  "(python3 -m http.server --bind 127.0.0.1).")
        self.expected_errors("file://", "machine.wasm", "programs.json", "Failed to fetch", "CORS")

    def test_a_failing_onframe_is_reported_and_the_program_goes_on(self):
        self.open("?pace=off")
        self.js("""vga.onframe = () => {
                     if (vga.frames === 50) vga.key('x');
                     if (vga.frames >= 5) throw new Error('handler broke');
                   }""")
        self.driver.set_script_timeout(browser.GUARD)
        try:
            result = self.run_program("hello")
        finally:
            self.driver.set_script_timeout(120)
        self.assertEqual(result["status"], 0)
        self.assertGreaterEqual(result["frames"], 50, "the program went on past the failure")
        message = self.js("return document.getElementById('message').textContent")
        self.assertIn("handler broke", message)
        self.assertIn("frame 5 ", message)
        reported = self.expected_errors("handler broke")
        self.assertEqual(len(reported), 1, "reported once a run")
        self.assertFalse(self.js("return document.getElementById('command').disabled"))
        self.js("vga.onframe = null")
        self.assertEqual(self.run_program("textmode")["status"], 0)

    def test_a_link_seeks_and_steps_show_the_native_frames_in_any_order(self):
        import random
        banner = self.native_frames("banner")
        self.open()
        self.assertIn("no program has run", self.time_refused("seek", 10))
        self.open("?pace=off&run=embers&frame=x")
        browser.wait_for(self.driver, "return vga.running === null && vga.frame === 300")
        self.assertIn("frame=x: a frame is a whole number from 1",
                      self.js("return document.getElementById('message').textContent"))
        self.open("?run=banner&frame=640")
        browser.wait_for(self.driver, "return vga.frame === 640")
        shown = self.js(SHOWN)
        self.assertEqual((shown["digest"], shown["paused"], shown["running"]), (banner[639], True, "banner"))
        self.assertEqual(shown["wrong"], 0, "the canvas shows the frame")
        self.js(COLLECT_SHOWN)
        order = [1500, 3, 2000, 1, 1999, 640, 641, 2] + random.Random(19).sample(range(4, 1999), 8)
        for n in order:
            self.assertEqual(self.time("seek", n), n)
            shown = self.js(SHOWN)
            self.assertEqual((shown["frame"], shown["digest"], shown["wrong"]), (n, banner[n - 1], 0), n)
            # Banner ends after its last frame: held there only until it does.
            self.assertTrue(shown["paused"] or (n == 2000 and shown["running"] is None), n)
            # onframe has the frame landed on, not those replayed to reach it.
            self.assertEqual(self.js("const d = digests; digests = []; return d"), [[n, banner[n - 1]]], n)
        self.assertEqual(self.time("seek", 100), 100)
        self.assertEqual(self.time("step"), 101)
        self.assertEqual(self.time("step", 5), 106)
        self.assertEqual(self.js("return digests"), [[100, banner[99]], [101, banner[100]], [106, banner[105]]])
        self.assertEqual(self.js(SHOWN)["digest"], banner[105])
        # Past the end the program ends, on its last frame; a seek back runs it again, held.
        self.assertEqual(self.time("seek", 2600), 2000)
        browser.wait_for(self.driver, "return vga.running === null")
        self.assertEqual(self.js("return [vga.frame, vga.paused, vga.timeline.end]"), [2000, False, 2000])
        self.assertEqual(self.time("seek", 5), 5)
        shown = self.js(SHOWN)
        self.assertEqual((shown["digest"], shown["running"], shown["paused"]), (banner[4], "banner", True))
        for control, args, why in (("seek", [0], "from 1"), ("seek", [1.5], "from 1"), ("step", [0], "from 1")):
            self.assertIn(why, self.time_refused(control, *args) or "", (control, args))

    def test_a_link_with_play_plays_on_and_a_paused_program_completes_no_frame(self):
        banner = self.native_frames("banner")
        self.open("?run=banner&frame=1985&play")
        browser.wait_for(self.driver, "return vga.running === null && vga.frame === 2000")
        self.assertEqual(self.js(SHOWN)["digest"], banner[1999])
        self.js("window.finished = null; vga.run('hello').then(s => finished = s)")
        browser.wait_for(self.driver, "return vga.frames > 5")
        held = self.time("pause")
        before = self.js("return [vga.frame, vga.frames, vga.timeline.reached, vga.paused]")
        self.assertEqual([before[0], before[2], before[3]], [held, held, True])
        # Half a second of the page's refreshes: a program playing would complete some 35 frames.
        self.refreshes(30)
        self.assertEqual(self.js("return [vga.frame, vga.frames, vga.timeline.reached, vga.paused]"), before,
                         "no frame completes while paused")
        self.assertEqual(self.time("step"), held + 1)
        self.refreshes(20)
        self.assertEqual(self.js("return [vga.frame, vga.frames, vga.paused]"), [held + 1, before[1] + 1, True],
                         "a step completes exactly one frame")
        self.time("resume")
        browser.wait_for(self.driver, f"return !vga.paused && vga.frame > {held + 10}")
        self.js("vga.key('x')")
        browser.wait_for(self.driver, "return finished === 0")

    def test_embers_seeked_back_past_its_key_and_on_again_has_the_key_at_its_frame(self):
        self.open("?pace=off")
        self.js(COLLECT_DIGESTS.replace("digests.push(crc(palette, crc(pixels, 0)))",
                                        "{ digests.push(crc(palette, crc(pixels, 0))); if (vga.frame === 120) vga.key('x'); }"))
        self.assertEqual(self.run_program("embers")["keys"], 1)
        first = self.js("return digests")
        self.assertEqual(len(first), 120, "embers ends at the frame its key came")
        self.js(COLLECT_SHOWN)
        self.assertEqual(self.time("seek", 60), 60)
        self.assertEqual(self.js(SHOWN)["digest"], first[59])
        self.assertEqual(self.js("return [vga.running, vga.keys]"), ["embers", 0], "the key is still to come")
        self.assertEqual(self.time("seek", 119), 119)
        self.assertEqual(self.js("return [vga.running, vga.keys]"), ["embers", 0])
        self.assertEqual(self.time("step"), 120)
        browser.wait_for(self.driver, "return vga.running === null")
        self.assertEqual(self.js("return [vga.frame, vga.keys, vga.timeline.end]"), [120, 1, 120])
        self.assertEqual(self.js(SHOWN)["digest"], first[119])
        self.assertEqual(self.time("seek", 500), 120)
        # Played on from a frame before it, the run has the key again at frame 120.
        self.js("digests = []")
        self.assertEqual(self.time("seek", 30), 30)
        self.time("resume")
        browser.wait_for(self.driver, "return vga.running === null")
        self.assertEqual(self.js("return [vga.frame, vga.keys]"), [120, 1])
        self.assertEqual(self.js("return digests.map(d => d[1])"), first[29:120])
        # A key of the viewer's own makes another run from there: embers ends where it came.
        self.assertEqual(self.time("seek", 50), 50)
        self.js("vga.key('y')")
        self.assertEqual(self.js("return vga.keys"), 1)
        self.assertEqual(self.time("step"), 51)
        browser.wait_for(self.driver, "return vga.running === null")
        self.assertEqual(self.js("return [vga.frame, vga.keys, vga.timeline.end]"), [51, 1, 51])
        self.assertEqual(self.time("seek", 200), 51)

    def test_frames_past_a_billion_are_refused_and_a_seek_that_never_lands_is_stopped(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        message = "return document.getElementById('message').textContent"
        self.open("?run=banner&frame=4294967301")
        browser.wait_for(self.driver, "return vga.running === 'banner' && vga.frame > 0")
        self.assertIn("frame=4294967301: a frame is a whole number from 1 to 1000000000; banner runs from its start",
                      self.js(message))
        for control, n, why in (("seek", 2 ** 32 + 5, "from 1 to 1000000000"), ("step", 2 ** 32, "from 1 to 1000000000")):
            self.assertIn(why, self.time_refused(control, n) or "", (control, n))
        self.assertEqual(self.time("seek", 50), 50, "the controls go on after a refusal")
        self.js("vga.key('x'); vga.resume()")
        browser.wait_for(self.driver, "return vga.running === null")
        # hello never ends: a seek to the last frame there may be is stopped by Esc, and by Stop.
        self.run_after_key("hello")
        for stop in ("esc", "button"):
            before = self.js("return vga.timeline.reached")
            self.js("window.far = null; vga.seek(1000000000).catch(e => far = e.message)")
            browser.wait_for(self.driver, "return vga.timeline.target === 1000000000 && document.getElementById('play').textContent === 'Stop'")
            # On its way a good stretch, however long that takes here.
            browser.wait_for(self.driver, f"return vga.timeline.reached > {before + 150}")
            if stop == "esc":
                ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()
            else:
                self.driver.find_element("id", "play").click()
            far = browser.wait_for(self.driver, "return far")
            reached = int(far.rsplit(" ", 1)[1])
            self.assertIn("the seek to frame 1000000000 was cancelled at frame", far)
            self.assertEqual(self.js("return [vga.frame, vga.paused, vga.timeline.target, vga.keys]"), [reached, True, None, 0], stop)
            self.assertGreater(reached, 100, stop)
            self.assertEqual(self.time("step"), reached + 1)
        self.js("vga.key('x'); vga.resume()")
        browser.wait_for(self.driver, "return vga.running === null")

    def run_after_key(self, name):
        """Runs a program that ends on a key, and waits for its first frame."""
        self.js(f"vga.run('{name}').catch(e => console.warn(e.message))")
        browser.wait_for(self.driver, f"return vga.running === '{name}' && vga.frame > 0")

    def test_a_step_while_a_seek_is_on_its_way_steps_from_the_frame_sought(self):
        self.open("?run=banner&frame=100")
        browser.wait_for(self.driver, "return vga.frame === 100")
        self.js("""window.landed = []; vga.onframe = () => landed.push(vga.frame);
                   const s = document.getElementById('scrubber'); s.max = 2000; s.value = 1900; s.dispatchEvent(new Event('input'));
                   document.getElementById('on').click();""")
        browser.wait_for(self.driver, "return vga.frame === 1901 && vga.timeline.target === null")
        self.refreshes(20)
        self.assertEqual(self.js("return landed"), [1900, 1901], "one seek on and one step, no replay back")

    def test_a_replay_leaves_the_prompt_to_the_user_and_running_another_program_leaves_it(self):
        from selenium.webdriver.common.action_chains import ActionChains
        state = """const c = document.getElementById('command');
                   return {disabled: c.disabled, placeholder: c.placeholder, focused: document.activeElement === c,
                           buttons: [...document.querySelectorAll('#programs button')].some(b => b.disabled),
                           running: vga.running, keys: vga.keys};"""
        at_prompt = {"disabled": False, "placeholder": "type a name", "focused": True, "buttons": False}
        self.open("?pace=off&run=embers&frame=40")
        browser.wait_for(self.driver, "return vga.frame === 40")
        self.assertEqual({k: v for k, v in self.js(state).items() if k in at_prompt}, at_prompt, "a link opens at the prompt")
        self.assertEqual(self.js("return [vga.running, vga.paused, vga.timeline.replay]"), ["embers", True, True])
        # Typed at the prompt, a name runs its program: nothing is held back for the replay.
        ActionChains(self.driver).send_keys("hello\n").perform()
        browser.wait_for(self.driver, "return vga.running === 'hello' && vga.frame > 5")
        running = self.js(state)
        self.assertEqual([running["disabled"], running["placeholder"], running["buttons"], running["keys"]],
                         [True, "hello", True, 0])
        self.js("vga.key('x')")
        browser.wait_for(self.driver, "return vga.running === null")
        # Seeked back after it ended, hello is a replay too, and run() leaves it.
        self.assertEqual(self.time("seek", 3), 3)
        self.assertEqual({k: v for k, v in self.js(state).items() if k in at_prompt}, at_prompt)
        self.assertEqual(self.run_program("textmode")["status"], 0)
        # textmode completes no frame: it leaves no timeline.
        self.assertEqual(self.js("return [vga.running, vga.timeline, vga.screen().mode]"), [None, None, 3])
        # A program run by hand stays the one running, seeked back or not.
        self.run_after_key("hello")
        self.assertEqual(self.time("seek", 1), 1)
        self.assertIn("hello is running", self.driver.execute_async_script(RUN, "embers")["error"])
        self.js("vga.key('x'); vga.resume()")
        browser.wait_for(self.driver, "return vga.running === null")

    def test_what_the_address_says_of_itself_stays_said_when_its_program_runs(self):
        message = "return document.getElementById('message').textContent"
        for query, said in (("rate=bogus", ["?rate=bogus is no rate"]), ("look=bogus", ["?look=bogus is no look"]),
                            ("rate=bogus&look=bogus&frame=0", ["?rate=bogus is no rate", "?look=bogus is no look",
                                                              "frame=0: a frame is a whole number"])):
            self.open(f"?pace=off&run=hello&{query}")
            browser.wait_for(self.driver, "return vga.running === 'hello' && vga.frame > 5")
            for part in said:
                self.assertIn(part, self.js(message), query)
            self.js("vga.key('x')")
            browser.wait_for(self.driver, "return vga.running === null")

    def test_the_listing_keeps_to_80_columns_and_the_prompt_says_whole_what_runs(self):
        self.open()
        rows = self.js("const t = vga.screen().text; return Array.from({length: 25}, (_, r) => "
                       "String.fromCharCode(...Array.from(t.slice(r * 80, r * 80 + 80), c => c & 255)).trimEnd())")
        with open(os.path.join(SITE, "programs.json")) as f:
            listed = json.load(f)
        text = " ".join(row.strip() for row in rows)
        for name, program in listed.items():
            self.assertIn(f"{name} {program['about']}", " ".join(text.split()), name)
        # Only the heading and the last line start at the left edge: nothing wrapped there.
        self.assertEqual([row for row in rows if row and not row.startswith(" ")],
                         ["Varnhold 1995, running again", "Type a name at the prompt below and press Enter, or press its button."])
        # At 1280 pixels the prompt's field says whole what it asks for, and what runs.
        self.driver.set_window_size(1280, 1024)
        self.open()
        fits = """const c = document.getElementById('command'), style = getComputedStyle(c);
                  const g = document.createElement('canvas').getContext('2d'); g.font = style.font;
                  const room = c.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
                  return [c.placeholder, c.title, g.measureText(c.placeholder).width <= room];"""
        self.assertEqual(self.js(fits), ["type a name", "a program's name, then Enter", True])
        # textmode and fonts_demo end at once; embers leaves its key for the next, so it comes last.
        for name in sorted(set(listed) - {"textmode", "fonts_demo"}, key=lambda n: n == "embers"):
            self.run_after_key(name)
            self.assertEqual(self.js(fits), [name, f"{name} is running: {listed[name]['about']}", True])
            self.js("vga.key('x')")
            browser.wait_for(self.driver, "return vga.running === null")

    def test_the_timelines_buttons_and_keys_and_the_screens_keys(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        self.open("?run=banner&frame=100")
        browser.wait_for(self.driver, "return vga.frame === 100")
        el = lambda i: self.driver.find_element("id", i)
        browser.wait_for(self.driver, "return document.getElementById('position').textContent === '100 0:01.42'")
        el("on").click()
        browser.wait_for(self.driver, "return vga.frame === 101")
        el("back").click()
        browser.wait_for(self.driver, "return vga.frame === 100")
        for sent, frame in ((Keys.ARROW_RIGHT, 101), (Keys.ARROW_LEFT, 100)):
            ActionChains(self.driver).send_keys(sent).perform()
            browser.wait_for(self.driver, f"return vga.frame === {frame}")
        ActionChains(self.driver).key_down(Keys.SHIFT).send_keys(Keys.ARROW_RIGHT).key_up(Keys.SHIFT).perform()
        browser.wait_for(self.driver, "return vga.frame === 170")
        ActionChains(self.driver).send_keys(Keys.HOME).perform()
        browser.wait_for(self.driver, "return vga.frame === 1")
        ActionChains(self.driver).send_keys(Keys.END).perform()
        browser.wait_for(self.driver, "return vga.frame === 170")
        ActionChains(self.driver).send_keys(Keys.SPACE).perform()
        browser.wait_for(self.driver, "return !vga.paused && vga.frame > 175 && document.getElementById('play').textContent === 'Pause'")
        ActionChains(self.driver).send_keys(Keys.SPACE).perform()
        browser.wait_for(self.driver, "return vga.paused && document.getElementById('play').textContent === 'Play'")
        held = self.js("return vga.frame")
        self.assertEqual(self.js("return vga.keys"), 0, "the timeline's keys do not reach the program")
        # The scrubber goes to any frame reached, and past them runs ahead.
        scrub = "const s = document.getElementById('scrubber'); s.value = arguments[0]; s.dispatchEvent(new Event('input')); return Number(s.max)"
        end = self.js(scrub, 50)
        browser.wait_for(self.driver, "return vga.frame === 50")
        self.assertGreater(end, held, "the scrubber reaches past the frames reached")
        self.js(scrub, end)
        browser.wait_for(self.driver, f"return vga.frame === {end} && vga.timeline.reached === {end}")
        browser.wait_for(self.driver, f"return Number(document.getElementById('scrubber').max) > {end}")
        # Esc gives the keys back: an arrow is then the program's, not the timeline's; banner ends on
        # the first key, and the letter after it waits.
        ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()
        ActionChains(self.driver).send_keys(Keys.ARROW_RIGHT, "q").perform()
        browser.wait_for(self.driver, "return vga.keys === 2")
        self.assertEqual(self.js("return [vga.frame, vga.paused]"), [end, True])
        el("play").click()
        browser.wait_for(self.driver, "return vga.running === null")
        self.assertEqual(self.js("return [vga.frame, vga.keys]"), [end + 1, 1], "banner took the key at its next frame")
        self.assertEqual(el("play").text, "Play")
        self.assertTrue(el("on").get_attribute("disabled"), "nothing comes after the last frame")

    def test_the_link_button_copies_the_link_to_the_frame_shown(self):
        origin = self.base.rstrip("/")
        self.driver.execute_cdp_cmd("Browser.grantPermissions", {
            "origin": origin, "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        try:
            self.open("?pace=off&run=banner&frame=333")
            browser.wait_for(self.driver, "return vga.frame === 333")
            digest = self.js(SHOWN)["digest"]
            # What the button says, each time it changes: it says Copied only a while.
            self.js("const b = document.getElementById('link'); window.linkSaid = [];"
                    "new MutationObserver(() => linkSaid.push(b.textContent)).observe(b, {childList: true, characterData: true, subtree: true})")
            self.driver.find_element("id", "link").click()
            browser.wait_for(self.driver, "return linkSaid.includes('Copied')")
            copied = self.driver.execute_async_script("navigator.clipboard.readText().then(arguments[0])")
            self.assertTrue(copied.startswith(self.base), copied)
            from urllib.parse import parse_qs, urlsplit
            self.assertEqual(parse_qs(urlsplit(copied).query), {"pace": ["off"], "run": ["banner"], "frame": ["333"]})
            self.driver.get(copied)
            browser.wait_for(self.driver, "return window.vga && vga.frame === 333")
            self.assertEqual(self.js(SHOWN)["digest"], digest)
            # Where the page may not write the clipboard, the link is in a field, selected.
            self.driver.execute_cdp_cmd("Browser.setPermission", {
                "origin": origin, "permission": {"name": "clipboard-write"}, "setting": "denied"})
            self.driver.find_element("id", "link").click()
            field = browser.wait_for(self.driver, """
              const f = document.getElementById('link-text');
              return !f.hidden && document.activeElement === f && [f.value, f.selectionStart, f.selectionEnd];""")
            self.assertEqual(field, [copied, 0, len(copied)])
        finally:
            self.driver.execute_cdp_cmd("Browser.resetPermissions", {})

    def test_small_windows_give_the_screen_the_room_and_keep_the_controls_in_view(self):
        try:
            for width, height, least in ((640, 480, 0.8), (844, 390, 0.45), (1280, 960, 0.8), (390, 844, 0.33)):
                self.viewport(width, height)
                self.open("?pace=off")
                self.js("vga.key('x')")
                self.run_program("embers")
                layout = self.settled_layout()
                self.assert_laid_out(layout)
                share = layout["screen"]["width"] * layout["screen"]["height"] / (width * height)
                self.assertGreaterEqual(share, least, (width, height, layout))
                # Every program's button can be reached, scrolling the row of them if need be.
                reach = self.js("""
                  const row = document.getElementById('programs');
                  return [...row.querySelectorAll('button')].every(b => {
                    b.scrollIntoView({inline: 'nearest', block: 'nearest'});
                    const r = b.getBoundingClientRect(), box = row.getBoundingClientRect();
                    return r.left >= box.left - 1 && r.right <= box.right + 1 && r.bottom <= innerHeight; });""")
                self.assertTrue(reach, (width, height))
        finally:
            self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    def clip(self, **options):
        result = self.driver.execute_async_script(CLIP, options)
        self.assertNotIn("error", result, (options, result))
        result["bytes"] = base64.b64decode(result.pop("base64"))
        return result

    def clip_refused(self, **options):
        return self.driver.execute_async_script(CLIP, options).get("error")

    def test_a_gif_clip_is_the_gif_vga_record_writes_byte_for_byte(self):
        if not os.access(os.path.join(NATIVE, "vga"), os.X_OK):
            self.skipTest(f"no native build at {NATIVE} to compare with (scripts/build build)")
        # From the first frame; from the middle; past the end (cut at the last, as vga record
        # records to the end without --frames); hello's palette ramp, a palette a picture, made
        # while hello plays on the screen.
        cases = [("banner", 1, 40, 40, True), ("banner", 600, 699, 699, True),
                 ("banner", 1950, 2100, 2000, True), ("hello", 1, 150, 150, False)]
        self.open("?pace=off")
        with tempfile.TemporaryDirectory() as scratch:
            for program, first, last, held, paused in cases:
                with self.subTest(program=program, first=first, last=last):
                    self.js("vga.run(arguments[0]).catch(() => {})", program)
                    if paused:
                        self.time("seek", 30)  # the run on the screen is elsewhere, held
                    else:
                        browser.wait_for(self.driver, "return vga.frame >= 30")
                    before = self.js("return vga.frame")
                    clip = self.clip(**{"from": first, "to": last, "type": "gif"})
                    self.assertEqual((clip["from"], clip["to"], clip["type"]), (first, held, "image/gif"))
                    frames = held - first + 1
                    self.assertEqual(clip["progress"][-1], [frames, frames])
                    self.assertEqual(len(clip["progress"]), frames + (1 if held < last else 0))
                    expected = native_gif(program, first, None if held < last else frames, scratch)
                    self.assertEqual(len(clip["bytes"]), len(expected))
                    self.assertTrue(clip["bytes"] == expected, "the GIFs differ")
                    # The run on the screen stays where it was, or played on.
                    if paused:
                        self.assertEqual(self.js("return [vga.frame, vga.paused, vga.running]"), [30, True, program])
                        self.time("resume")
                    else:
                        self.assertGreater(self.js("return vga.frame"), before)
                        self.assertEqual(self.js("return vga.running"), program)
                    self.js("vga.key('x')")
                    browser.wait_for(self.driver, "return vga.running === null")

    def test_a_clip_is_of_the_program_it_was_asked_of_whatever_runs_after(self):
        if not os.access(os.path.join(NATIVE, "vga"), os.X_OK):
            self.skipTest(f"no native build at {NATIVE} to compare with (scripts/build build)")
        with tempfile.TemporaryDirectory() as scratch:
            expected = native_gif("banner", 1, 200, scratch)
        self.open("?pace=off")
        # embers run at once, after the clip's first turn, and a few milliseconds on.
        for delay in (None, 0, 5):
            with self.subTest(delay=delay):
                self.run_program("banner")
                clip = self.driver.execute_async_script("""
                  const done = arguments[arguments.length - 1], delay = arguments[0];
                  const made = vga.clip({from: 1, to: 200});
                  const other = () => { window.ran = vga.run('embers').catch(() => {}); };
                  if (delay === null) other(); else setTimeout(other, delay);
                  made.then(async (blob) => {
                    const bytes = new Uint8Array(await blob.arrayBuffer());
                    let text = '';
                    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
                    done({base64: btoa(text)});
                  }, (e) => done({error: e.message}));""", delay)
                self.assertNotIn("error", clip, clip)
                self.assertTrue(base64.b64decode(clip["base64"]) == expected, "the clip is not banner's frames 1 to 200")
                self.assertEqual(self.js("return vga.timeline.name"), "embers")
                self.js("vga.key('x')")
                browser.wait_for(self.driver, "return vga.running === null")

    def test_a_clip_refuses_bad_options_clearly_and_a_cancel_while_it_finishes_rejects_it(self):
        self.open("?pace=off")
        self.run_program("banner")
        outcome = self.driver.execute_async_script("""
          const done = arguments[0], why = (p) => p.then(() => 'made', (e) => e.message);
          (async () => {
            const results = [await why(vga.clip(null)), await why(vga.clip({from: 1, to: 10, signal: {}})),
                             await why(vga.clip({from: 1, to: 10, onprogress: 'no'})), await why(vga.clip({from: 1, to: 10}))];
            // Cancelled as the encoder finishes, when every frame is in it already.
            const stop = new AbortController(), flush = VideoEncoder.prototype.flush;
            VideoEncoder.prototype.flush = function () { stop.abort(); return flush.call(this); };
            try {
              results.push(await why(vga.clip({from: 1, to: 20, type: 'webm', signal: stop.signal})));
            } finally {
              VideoEncoder.prototype.flush = flush;
            }
            results.push(await why(vga.clip({from: 1, to: 10})));
            return results;
          })().then(done, (e) => done(String(e)));""")
        self.assertEqual(outcome, [
            "vga.clip takes its options in an object: {from, to, type, rate, onprogress, signal}",
            "signal is an AbortSignal (an AbortController's), or null",
            "onprogress is a function(done, total), or null",
            "made", "the clip was cancelled", "made"])

    def test_a_program_that_completed_no_frame_has_no_timeline(self):
        self.open("?pace=off")
        self.run_program("textmode")
        self.assertEqual(self.js("return [vga.timeline, vga.frame]"), [None, 0])
        self.assertEqual(self.time_refused("seek", 1), "textmode completed no frame: it has no timeline")
        self.assertEqual(self.clip_refused(), "textmode completed no frame: it has no timeline")
        browser.wait_for(self.driver, "return document.getElementById('timeline').hidden")

    def test_a_webm_clip_lasts_as_long_as_vga_records(self):
        if not shutil.which("ffprobe"):
            self.skipTest("no ffprobe to read the videos with (scripts/install-deps test)")
        if not os.access(os.path.join(NATIVE, "vga"), os.X_OK):
            self.skipTest(f"no native build at {NATIVE} to compare with (scripts/build build)")
        duration = lambda path: float(json.loads(subprocess.run(
            ["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "json", path],
            capture_output=True, text=True, check=True).stdout)["format"]["duration"])
        with tempfile.TemporaryDirectory() as scratch:
            recorded = os.path.join(scratch, "banner.webm")
            env = dict(os.environ, VGA_MACHINE=os.path.join(scratch, "machine"), VGA_PACE="off", VGA_MONITOR="off")
            subprocess.run([os.path.join(NATIVE, "vga"), "record", "--frames", "300", recorded, "--",
                            os.path.join(NATIVE, "banner")], cwd=NATIVE, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, check=True, timeout=120)
            native = duration(recorded)
            self.open("?pace=off")
            self.run_program("banner")
            clip = self.clip(**{"from": 1, "to": 300, "type": "webm"})
            made = os.path.join(scratch, "clip.webm")
            with open(made, "wb") as f:
                f.write(clip["bytes"])
            self.assertAlmostEqual(native, 300 * 500 / 35043, delta=0.0015)
            self.assertAlmostEqual(duration(made), native, delta=0.0015)

    def test_video_clips_carry_the_exact_rate_at_4_3_each_file_frame_the_one_on_screen_then(self):
        if not shutil.which("ffprobe"):
            self.skipTest("no ffprobe to read the videos with (scripts/install-deps test)")
        if not os.access(os.path.join(NATIVE, "banner"), os.X_OK):
            self.skipTest(f"no native build at {NATIVE} to compare with (scripts/build build)")
        with tempfile.TemporaryDirectory() as scratch:
            records = native_records("banner", scratch)
        self.open("?pace=off")
        self.run_program("banner")
        h264 = self.js("""return VideoEncoder.isConfigSupported({codec: 'avc1.64001f', width: 640, height: 480,
                          avc: {format: 'avc'}}).then(r => r.supported)""")
        if not h264:
            # This browser cannot encode H.264: MP4 is refused, saying so.
            self.assertIn("cannot encode H.264", self.clip_refused(**{"from": 1, "to": 10, "type": "mp4"}))
            print("\n  (this Chromium encodes no H.264: MP4 clips are refused, and only that is tested)")
        # (type, rate, r_frame_rate, time base): MP4 counts in the rate's own ticks; WebM in ms.
        cases = [("webm", "exact", None, "1/1000"), ("webm", 60, None, "1/1000"),
                 ("mp4", "exact", "35043/500", "1/35043"), ("mp4", 60, "60/1", "1/60")]
        first, last = 600, 699
        for kind, rate, frame_rate, time_base in cases:
            if kind == "mp4" and not h264:
                continue
            with self.subTest(type=kind, rate=rate):
                clip = self.clip(**{"from": first, "to": last, "type": kind, "rate": rate})
                count = 100 if rate == "exact" else 86  # frame k is the stretch's floor(k * 70.086 / 60)
                self.assertEqual(clip["progress"][-1], [count, count])
                with tempfile.NamedTemporaryFile(suffix="." + kind) as f:
                    f.write(clip["bytes"])
                    f.flush()
                    probe = json.loads(subprocess.run(
                        ["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v", "-show_entries",
                         "stream=codec_name,width,height,r_frame_rate,time_base,nb_read_frames:format=duration",
                         "-of", "json", f.name], capture_output=True, text=True, check=True).stdout)
                    pictures = subprocess.run(
                        ["ffmpeg", "-v", "error", "-i", f.name, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                        capture_output=True, check=True).stdout
                stream = probe["streams"][0]
                self.assertEqual(stream["codec_name"], {"webm": "vp9", "mp4": "h264"}[kind])
                self.assertEqual((stream["width"], stream["height"]), (640, 480))
                self.assertEqual(int(stream["nb_read_frames"]), count)
                self.assertEqual(stream["time_base"], time_base)
                if frame_rate:
                    self.assertEqual(stream["r_frame_rate"], frame_rate)
                self.assertAlmostEqual(float(probe["format"]["duration"]), 100 / 70.086, delta=0.02)
                # Each picture is nearest the run's frame it should be of those around it.
                size = 640 * 480 * 3
                for k in range(count):
                    picture = pictures[k * size:(k + 1) * size]
                    n = k if rate == "exact" else k * 70086 // 60000
                    def distance(frame):
                        record, total = records[first - 1 + frame], 0
                        for y in range(6, 480, 24):
                            for x in range(3, 640, 24):
                                index = record[(y * 200 // 480) * 320 + x // 2]
                                at = (y * 640 + x) * 3
                                total += sum(abs(picture[at + c] - widen6(record[64000 + index * 3 + c])) for c in range(3))
                        return total
                    here = distance(n)
                    for other in (n - 1, n + 1):
                        if 0 <= other < 100 and records[first - 1 + other] != records[first - 1 + n]:
                            self.assertLess(here, distance(other), (kind, rate, k, n, other))

    def test_a_video_clip_plays_in_the_browsers_own_video(self):
        self.open("?pace=off")
        self.run_program("banner")
        played = self.driver.execute_async_script("""
          const done = arguments[0];
          vga.clip({from: 1, to: 140, type: 'webm'}).then((blob) => {
            const video = document.createElement('video');
            video.muted = true;
            video.src = URL.createObjectURL(blob);
            video.onerror = () => done({error: video.error?.message ?? 'cannot play'});
            video.onended = () => done({width: video.videoWidth, height: video.videoHeight, duration: video.duration,
                                         quality: video.getVideoPlaybackQuality().totalVideoFrames});
            video.play().catch((e) => done({error: e.message}));
          }, (e) => done({error: e.message}));""")
        self.assertNotIn("error", played, played)
        self.assertEqual((played["width"], played["height"]), (640, 480))
        self.assertAlmostEqual(played["duration"], 140 / 70.086, delta=0.03)
        self.assertGreater(played["quality"], 0)

    def test_clips_refuse_bad_ranges_types_rates_a_second_clip_and_say_when_cancelled(self):
        self.open("?pace=off")
        self.assertEqual(self.clip_refused(**{"from": 1, "to": 2}), "no program has run yet")
        self.run_program("banner")
        refused = [
            ({"from": 0, "to": 10}, "from 0: frames are whole numbers from 1 to 1,000,000,000"),
            ({"from": 1.5, "to": 10}, "from 1.5: frames are whole numbers"),
            ({"from": 1, "to": 1000000001}, "to 1000000001: frames are whole numbers from 1 to 1,000,000,000"),
            ({"from": 10, "to": 9}, "frames 10 to 9: the clip's last frame is before its first"),
            ({"from": 1, "to": 100001}, "frames 1 to 100001: a clip has at most 100,000 frames"),
            ({"from": 2001, "to": 2100}, "banner ends at frame 2000, before frame 2001"),
            ({"from": 1, "to": 10, "type": "avi"}, 'no clip type "avi": gif, webm or mp4'),
            ({"from": 1, "to": 10, "type": "webm", "rate": 30}, "no clip rate 30: 'exact' (70.086 a second) or 60"),
            ({"from": 1, "to": 10, "type": "gif", "rate": 60}, "a GIF clip has every frame for as long as it lasted"),
        ]
        for options, message in refused:
            with self.subTest(options=options):
                self.assertIn(message, self.clip_refused(**options) or "")
        # Unless told, the ten seconds up to the frame shown: banner's last.
        made = self.clip()
        self.assertEqual((made["from"], made["to"]), (1300, 2000))
        # One at a time; a cancel rejects the clip, and the next is made as ever.
        outcome = self.driver.execute_async_script("""
          const done = arguments[0], why = (p) => p.then(() => 'made', (e) => e.message);
          const stop = new AbortController();
          const first = why(vga.clip({from: 1, to: 2000, type: 'webm', signal: stop.signal,
                                      onprogress: (d) => { if (d === 50) stop.abort(); }}));
          const second = why(vga.clip({from: 1, to: 10}));
          Promise.all([first, second]).then(async (r) => done([...r, await why(vga.clip({from: 1, to: 10}))]));""")
        self.assertEqual(outcome, ["the clip was cancelled", "a clip is on its way already", "made"])

    def downloads(self, directory):
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": directory})

    def test_the_clip_panel_makes_a_file_named_by_its_frames_with_its_progress_and_cancels(self):
        panel = "document.getElementById('clip-panel')"
        with tempfile.TemporaryDirectory() as saved:
            self.downloads(saved)
            self.open("?run=banner&frame=900")
            browser.wait_for(self.driver, "return vga.frame === 900")
            self.js("document.getElementById('clip').click()")
            self.assertEqual(self.js(f"const f = {panel}.elements; return [f.from.value, f.to.value, f.type.value, f.rate.disabled]"),
                             ["200", "900", "gif", True])
            self.js(f"const f = {panel}.elements; f.from.value = '1901'; f.to.value = '2050'; f.make.click()")
            status = browser.wait_for(self.driver, f"const s = {panel}.elements.status.value; return s.startsWith('banner-') && s")
            self.assertRegex(status, r"^banner-1901-2000\.gif, [0-9.]+ MB: banner ends at frame 2000, so the clip is cut there$")
            path = os.path.join(saved, "banner-1901-2000.gif")
            deadline = time.monotonic() + browser.GUARD
            while not os.path.exists(path) and time.monotonic() < deadline:
                time.sleep(0.05)
            with open(path, "rb") as f:
                self.assertEqual(f.read(6), b"GIF89a")
            self.assertEqual(self.js("return [vga.frame, vga.paused]"), [900, True])
            # Cancelled, it says so, and nothing more is saved.
            self.js(f"const f = {panel}.elements; f.type.value = 'webm'; f.from.value = '1'; f.to.value = '2000'; f.make.click()")
            seen = browser.wait_for(self.driver, f"const s = {panel}.elements.status.value; return s.includes(' of ') && s")
            self.assertRegex(seen, r"^\d+ of 2000 frames, about (\d+ min )?\d+ s left$")
            self.assertTrue(self.js(f"const bar = {panel}.querySelector('progress'); return !bar.hidden && bar.value > 0"))
            self.js(f"{panel}.elements.cancel.click()")
            self.assertEqual(browser.wait_for(self.driver, f"const s = {panel}.elements.status.value; return s.startsWith('No clip') && s"),
                             "No clip: the clip was cancelled.")
            time.sleep(0.5)
            self.assertEqual(sorted(os.listdir(saved)), ["banner-1901-2000.gif"])

    def test_a_tab_closed_mid_clip_leaves_no_download(self):
        with tempfile.TemporaryDirectory() as saved:
            self.downloads(saved)
            first = self.driver.current_window_handle
            self.driver.switch_to.new_window("tab")
            try:
                self.open("?run=banner&frame=2000")
                browser.wait_for(self.driver, "return vga.frame === 2000")
                self.js("const f = document.getElementById('clip-panel').elements;"
                        "document.getElementById('clip').click(); f.from.value = '1'; f.to.value = '2000'; f.make.click()")
                browser.wait_for(self.driver, "return document.getElementById('clip-panel').elements.status.value.includes(' of ')")
            finally:
                self.driver.close()
                self.driver.switch_to.window(first)
            time.sleep(4)  # longer than the clip would have taken
            self.assertEqual(os.listdir(saved), [])


def png_indexed(data):
    """An 8-bit indexed PNG's (width, height, pixels, palette), its rows unfiltered."""
    chunks, at = {}, 8
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind = data[at + 4:at + 8].decode()
        chunks[kind] = chunks.get(kind, b"") + data[at + 8:at + 8 + length]
        at += 12 + length
    width, height = int.from_bytes(chunks["IHDR"][:4], "big"), int.from_bytes(chunks["IHDR"][4:8], "big")
    assert chunks["IHDR"][8:10] == bytes([8, 3]), "8-bit indexed"
    raw, rows, prior = zlib.decompress(chunks["IDAT"]), [], bytes(width)
    for y in range(height):
        kind, row = raw[y * (width + 1)], bytearray(raw[y * (width + 1) + 1:(y + 1) * (width + 1)])
        for x in range(width):
            a, b, c = row[x - 1] if x else 0, prior[x], prior[x - 1] if x else 0
            p = a + b - c
            paeth = min((abs(p - a), 0, a), (abs(p - b), 1, b), (abs(p - c), 2, c))[2]
            row[x] = (row[x] + (0, a, b, (a + b) // 2, paeth)[kind]) & 255
        rows.append(bytes(row))
        prior = row
    return width, height, b"".join(rows), chunks["PLTE"]


# Canvas pixels that do not show the colour of the 640x400 picture's pixel (base64 of its
# indices, then its palette) whose centre they are at; the cursor's cell (0, 0) left out.
CANVAS_AGAINST_TEXT_PICTURE = """
  const bytes = Uint8Array.from(atob(arguments[0]), ch => ch.charCodeAt(0)), palette = arguments[1];
  const c = document.getElementById('screen');
  const image = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let wrong = 0;
  for (let y = 0; y < 400; y++) for (let x = 0; x < 640; x++) {
    if (x < 8 && y < 16) continue;
    const cx = Math.floor((x + 0.5) * c.width / 640), cy = Math.floor((y + 0.5) * c.height / 400);
    const at = (cy * c.width + cx) * 4, index = bytes[y * 640 + x];
    if ([0, 1, 2].some(k => image[at + k] !== palette[index * 3 + k])) wrong++;
  }
  return {width: c.width, height: c.height, wrong};
"""


class Keys(unittest.TestCase):
    """The PC's keys on the page, given to the arrows example (examples/arrows.cpp): a copy of the
    site whose programs.json lists it beside the visitors' ones."""

    PROGRAMS = os.path.join(TOP, "build-web", "test_programs")

    def setUp(self):
        if not os.path.exists(os.path.join(self.PROGRAMS, "arrows.wasm")):
            self.skipTest(f"no test programs built at {self.PROGRAMS} (scripts/web --build makes them)")
        self.site = tempfile.mkdtemp()
        shutil.copytree(SITE, self.site, dirs_exist_ok=True)
        for name in ("arrows.js", "arrows.wasm"):
            shutil.copy(os.path.join(self.PROGRAMS, name), self.site)
        with open(os.path.join(self.site, "programs.json"), encoding="utf-8") as f:
            programs = json.load(f)
        programs["arrows"] = {"files": [], "about": "a square the arrows move; a letter ends it"}
        with open(os.path.join(self.site, "programs.json"), "w", encoding="utf-8") as f:
            json.dump(programs, f)
        self.server = browser.serve(self.site)
        self.base = self.server.__enter__()
        self.driver = browser.start_browser()
        self.driver.set_script_timeout(browser.GUARD)
        self.driver.get(self.base)
        browser.wait_for(self.driver, "return window.vga && vga.ready")

    def tearDown(self):
        self.driver.quit()
        self.server.__exit__(None, None, None)
        shutil.rmtree(self.site)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def time(self, control, *args):
        result = self.driver.execute_async_script(TIME, control, *args)
        self.assertNotIn("error", result, (control, args, result))
        return result["frame"]

    def run_after_key(self, name):
        self.js(f"vga.run('{name}').catch(e => console.warn(e.message))")
        browser.wait_for(self.driver, f"return vga.running === '{name}' && vga.frame > 0")

    def test_arrows_and_f1_reach_the_program_as_vga_key_gives_them_and_a_held_key_is_down(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys

        def settled():
            """The screen once the keys typed are read and two frames more are drawn."""
            browser.wait_for(self.driver, "return vga.keys === 0")
            frame = self.js("return vga.frame")
            browser.wait_for(self.driver, f"return vga.frame > {frame + 2}")
            return self.js("return Array.from(vga.screen().pixels)")

        self.run_after_key("arrows")
        start = settled()
        self.js("vga.key('up'); vga.key('up'); vga.key('left'); vga.key('f1')")
        named = settled()
        self.assertNotEqual(named, start)  # the square moved
        self.js("vga.key('x')")
        browser.wait_for(self.driver, "return vga.running === null")

        self.run_after_key("arrows")
        ActionChains(self.driver).send_keys(Keys.ARROW_UP, Keys.ARROW_UP, Keys.ARROW_LEFT, Keys.F1).perform()
        self.assertEqual(settled(), named)
        # Held down, F1 is named along the bottom (text row 24) until it is let go.
        bottom = lambda pixels: pixels[192 * 320:]
        ActionChains(self.driver).key_down(Keys.F1).perform()
        browser.wait_for(self.driver, f"return Array.from(vga.screen().pixels).slice(192 * 320).join() !== '{','.join(map(str, bottom(named)))}'")
        ActionChains(self.driver).key_up(Keys.F1).perform()
        self.assertEqual(bottom(settled()), bottom(named))
        self.js("vga.key('x')")
        browser.wait_for(self.driver, "return vga.running === null")

    def test_a_seek_gives_the_arrows_and_a_key_held_down_again_at_their_frames(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        self.run_after_key("arrows")
        ActionChains(self.driver).send_keys(Keys.ARROW_RIGHT, Keys.ARROW_DOWN).key_down(Keys.F2).perform()
        browser.wait_for(self.driver, "return vga.keys === 0")
        frame = self.js("return vga.frame")
        browser.wait_for(self.driver, f"return vga.frame > {frame + 2}")
        reached = self.time("pause")
        shown = self.js("return Array.from(vga.screen().pixels)")
        self.assertEqual(self.time("seek", 1), 1)
        self.assertNotEqual(self.js("return Array.from(vga.screen().pixels)"), shown)
        self.assertEqual(self.time("seek", reached), reached)
        self.assertEqual(self.js("return Array.from(vga.screen().pixels)"), shown)
        ActionChains(self.driver).key_up(Keys.F2).perform()
        self.js("vga.key('x'); vga.resume()")
        browser.wait_for(self.driver, "return vga.running === null")


class TextCells(unittest.TestCase):
    """Every character code written at 0xB800 (tests/programs/textcells.cpp) on the page: a copy
    of the site whose programs.json lists the test program beside the visitors' ones."""

    PROGRAMS = os.path.join(TOP, "build-web", "test_programs")

    def setUp(self):
        if not os.path.exists(os.path.join(self.PROGRAMS, "textcells.wasm")):
            self.skipTest(f"no test programs built at {self.PROGRAMS} (scripts/web --build makes them)")
        if not os.access(os.path.join(NATIVE, "textcells"), os.X_OK):
            self.skipTest(f"no native build at {NATIVE} to compare with (scripts/build build)")
        self.site = tempfile.mkdtemp()
        shutil.copytree(SITE, self.site, dirs_exist_ok=True)
        for name in ("textcells.js", "textcells.wasm"):
            shutil.copy(os.path.join(self.PROGRAMS, name), self.site)
        with open(os.path.join(self.site, "programs.json"), encoding="utf-8") as f:
            programs = json.load(f)
        programs["textcells"] = {"files": [], "about": "every character code, until a key"}
        with open(os.path.join(self.site, "programs.json"), "w", encoding="utf-8") as f:
            json.dump(programs, f)
        self.server = browser.serve(self.site)
        self.base = self.server.__enter__()
        self.driver = browser.start_browser()
        self.driver.set_script_timeout(browser.GUARD)
        # Two device pixels and more to each pixel of the text screen.
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": 1000, "height": 900, "deviceScaleFactor": 2, "mobile": False})

    def tearDown(self):
        self.driver.quit()
        self.server.__exit__(None, None, None)
        shutil.rmtree(self.site)

    def native_shot(self):
        """The PNG `vga shot` writes of the native program's screen, the program ended by a key."""
        with tempfile.TemporaryDirectory() as scratch:
            env = dict(os.environ, VGA_MACHINE=os.path.join(scratch, "machine"), VGA_PACE="off",
                       VGA_MONITOR="off")
            vga = lambda *args: subprocess.run([os.path.join(NATIVE, "vga"), *args], env=env, capture_output=True,
                                               text=True, timeout=browser.GUARD)
            program = subprocess.Popen([os.path.join(NATIVE, "textcells")], env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL)
            try:
                deadline = time.monotonic() + browser.GUARD
                while f"held by: process {program.pid}\nframe: 1\n" not in vga("status").stdout:
                    self.assertLess(time.monotonic(), deadline, "textcells completed no frame")
                    time.sleep(0.02)
                self.assertEqual(vga("shot", os.path.join(scratch, "shot.png")).returncode, 0)
                self.assertEqual(vga("key", "x").returncode, 0)
                self.assertEqual(program.wait(browser.GUARD), 0)
            finally:
                if program.poll() is None:
                    program.kill()
                    program.wait()
            with open(os.path.join(scratch, "shot.png"), "rb") as f:
                return f.read()

    def test_every_code_is_in_the_text_memory_the_screenshot_and_on_the_canvas_as_natively(self):
        native_png = self.native_shot()
        native = png_indexed(native_png)
        self.assertEqual(native[:2], (640, 400))
        self.driver.get(self.base + "?pace=off")
        browser.wait_for(self.driver, "return window.vga && vga.ready")
        self.driver.execute_script("window.ran = vga.run('textcells')")
        browser.wait_for(self.driver, "return vga.running === 'textcells' && vga.screen().text[255 % 64 + 3 * 80] !== 0x0720")

        # The cells as written: codes 0 to 255 in rows 0 to 3, yellow on blue, and blinking in
        # rows 5 to 8; the rest of the screen cleared.
        expected = [0x0720] * 2000
        for code in range(256):
            for blink in (0, 1):
                expected[(code // 64 + 5 * blink) * 80 + code % 64] = code | (0x1E | blink << 7) << 8
        self.assertEqual(self.driver.execute_script("return Array.from(vga.screen().text)"), expected)

        shot = self.driver.execute_async_script(SCREENSHOT)
        self.assertEqual((shot.get("blob"), shot.get("type")), (True, "image/png"), shot)
        self.assertTrue(bytes(shot["bytes"]) == native_png, "the page's screenshot is not the native vga shot's bytes")

        # The canvas shows the picture, its blinking cells lit half the time: unlit, the yellow
        # of their characters (rows 5 to 8, device rows 80 to 143) is the blue behind them.
        pixels, palette = base64.b64encode(native[2]).decode(), list(native[3])
        blinking = sum(1 for i in native[2][80 * 640:144 * 640] if i == 14)
        counts, deadline = set(), time.monotonic() + browser.GUARD
        while counts != {0, blinking} and time.monotonic() < deadline:
            seen = self.driver.execute_script(CANVAS_AGAINST_TEXT_PICTURE, pixels, palette)
            self.assertGreaterEqual(seen["width"], 1280, seen)
            counts.add(seen["wrong"])
            time.sleep(0.05)
        self.assertEqual(counts, {0, blinking}, "pixels unlike the screenshot, in each look at the canvas")

        self.driver.execute_script("vga.key('x')")
        status = self.driver.execute_async_script("const done = arguments[0]; ran.then(done, e => done(String(e)))")
        self.assertEqual(status, 0, "textcells ended by the key")


class Offline(unittest.TestCase):
    """The site kept by its service worker: played with no server, and a new build served fresh.
    The site is served under /site/, the worker's scope, beside a page of the same origin that
    no worker controls, from which the tests look at what is kept."""

    def setUp(self):
        if not os.path.exists(os.path.join(SITE, "service-worker.js")):
            self.skipTest(f"no web page built at {SITE} (scripts/web --build makes it)")
        self.root = tempfile.mkdtemp()
        self.site = os.path.join(self.root, "site")
        shutil.copytree(SITE, self.site)
        with open(os.path.join(self.root, "outside.html"), "w", encoding="utf-8") as f:
            f.write("<!doctype html><title>outside the site</title>\n")
        with socket.socket() as free:
            free.bind(("127.0.0.1", 0))
            self.port = free.getsockname()[1]
        self.server = None
        self.driver = browser.start_browser()
        self.driver.set_script_timeout(browser.GUARD)

    def tearDown(self):
        self.driver.quit()
        self.stop()
        shutil.rmtree(self.root)

    class KeptADay(browser.QuietHandler):
        """As most static hosts serve: every file may be kept a day without asking."""
        def end_headers(self):
            self.send_header("Cache-Control", "max-age=86400")
            super().end_headers()

    def start(self):
        handler = functools.partial(self.KeptADay, directory=self.root)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        if self.server:
            self.server.shutdown()
            self.server.server_close()
            self.server = None

    def load(self):
        self.driver.get(f"http://127.0.0.1:{self.port}/site/?pace=off")
        browser.wait_for(self.driver, "return window.vga && vga.ready")

    def kept(self):
        """The names of the caches, once the page's worker controls it: from the visit after the
        one that installed it, as it claims no tab."""
        self.driver.execute_async_script("navigator.serviceWorker.ready.then(() => arguments[0]())")
        self.load()
        return self.driver.execute_async_script("""
          const done = arguments[0];
          (async () => {
            while (!navigator.serviceWorker.controller) await new Promise((r) => setTimeout(r, 20));
            done(await caches.keys());
          })();""")

    def test_with_no_server_every_program_plays_and_a_new_build_is_served_fresh(self):
        self.start()
        self.load()
        first = self.kept()
        self.assertEqual(len(first), 1)
        self.assertRegex(first[0], r"^varnhold http://127\.0\.0\.1:\d+/site/ [0-9a-f]{16}$")
        self.stop()
        self.load()
        for program in ("banner", "embers", "hello", "library_tour", "fonts_demo", "textmode"):
            with self.subTest(program=program):
                self.load()
                self.driver.execute_script("window.ended = null;"
                                           "vga.run(arguments[0]).then((s) => ended = s, (e) => ended = e.message)", program)
                browser.wait_for(self.driver, "return vga.running === null || vga.frames >= 5")
                self.driver.execute_script("vga.key('x')")
                self.assertEqual(browser.wait_for(self.driver, "return ended !== null && [ended]"), [0])
        # Rebuilt with a changed page and clips' module, served with a day's max-age.
        for name, old, new in (("index.html", "<title>Varnhold 1995</title>", "<title>Varnhold 1995, rebuilt</title>"),
                               ("clip.js", "// clip.js --", "// rebuilt\n// clip.js --")):
            with open(os.path.join(self.site, name), encoding="utf-8") as f:
                text = f.read()
            self.assertIn(old, text)
            with open(os.path.join(self.site, name), "w", encoding="utf-8") as f:
                f.write(text.replace(old, new))
        subprocess.run(["cmake", f"-DSITE={self.site}", f"-DTEMPLATE={os.path.join(TOP, 'web', 'service_worker.js')}",
                        "-P", os.path.join(TOP, "web", "offline.cmake")], check=True)
        self.start()
        # The tab open on the old build finds the new one, and stays on its own: a file it loads
        # late is the old build's, before and after the new build's worker has installed.
        own_clips = "const done = arguments[0]; fetch('clip.js').then((r) => r.text()).then((t) => done(!t.includes('// rebuilt')))"
        self.assertTrue(self.driver.execute_async_script(own_clips))
        self.assertTrue(self.driver.execute_async_script("""
          const done = arguments[0];
          navigator.serviceWorker.getRegistration().then(async (r) => {
            await r.update();
            while (!r.waiting) await new Promise((wake) => setTimeout(wake, 20));
            done(!(await (await fetch('clip.js')).text()).includes('// rebuilt'));
          });"""))
        self.assertEqual(self.driver.title, "Varnhold 1995")
        # Once no tab is on the old build (this one closed, not kept for going back), the next
        # visit has the new one, and the old files are gone.
        old = self.driver.current_window_handle
        self.driver.switch_to.new_window("tab")
        fresh = self.driver.current_window_handle
        self.driver.switch_to.window(old)
        self.driver.close()
        self.driver.switch_to.window(fresh)
        # The new worker takes over once the browser has let the tab go, and deletes the old cache
        # then, as seen from a page outside the site.
        self.driver.get(f"http://127.0.0.1:{self.port}/outside.html")
        browser.wait_for(self.driver, "return caches.keys().then((k) => k.length === 1 && k[0] !== arguments[0])",
                         browser.GUARD, first[0])
        self.load()
        self.assertEqual(self.driver.title, "Varnhold 1995, rebuilt")
        self.assertFalse(self.driver.execute_async_script(own_clips))


class ServeScript(unittest.TestCase):
    """scripts/web's port: a bad one, or one in use, is one line and no build; a good one serves."""
    SCRIPT = os.path.join(TOP, "scripts", "web")

    def test_a_bad_port_is_one_line(self):
        for args in (["--port"], ["--port", "abc"], ["--port", "0"], ["--port", "65536"], ["--port", "-1"]):
            result = subprocess.run([self.SCRIPT, *args], capture_output=True, text=True, timeout=10)
            self.assertEqual(result.returncode, 2, args)
            self.assertEqual(result.stdout, "", args)
            self.assertEqual(len(result.stderr.splitlines()), 1, (args, result.stderr))
            self.assertIn("port", result.stderr, args)

    def test_a_port_in_use_is_one_line_before_any_build(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            result = subprocess.run([self.SCRIPT, "--port", str(port)], capture_output=True, text=True, timeout=10)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "", "nothing was built")
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
        self.assertTrue(result.stderr.startswith(f"scripts/web: cannot serve on 127.0.0.1:{port}: "), result.stderr)

    def test_a_giflib_archive_that_is_not_the_pinned_one_is_refused_and_removed(self):
        if not shutil.which("emcmake"):
            self.skipTest("no emcmake (scripts/install-deps web)")
        with tempfile.TemporaryDirectory() as scratch:
            tampered = os.path.join(scratch, "giflib_5.2.1.orig.tar.gz")
            with open(tampered, "wb") as f:
                f.write(b"not giflib")
            build = os.path.join(scratch, "build")
            result = subprocess.run(["emcmake", "cmake", "-S", TOP, "-B", build,
                                     f"-DVARNHOLD_GIFLIB_URL=file://{tampered}"],
                                    capture_output=True, text=True, timeout=120)
            self.assertNotEqual(result.returncode, 0)
            said = " ".join(result.stderr.split())  # CMake folds its messages' lines
            self.assertIn("could not be had from", said)
            self.assertIn("(its SHA-256 is pinned)", said)
            self.assertFalse(os.path.exists(os.path.join(build, "cache", "giflib_5.2.1.orig.tar.gz")))
            self.assertFalse(os.path.exists(os.path.join(build, "giflib-5.2.1")))

    def test_a_free_port_serves_the_page(self):
        if not os.path.exists(os.path.join(SITE, "index.html")):
            self.skipTest(f"no web page built at {SITE}")
        with socket.socket() as free:
            free.bind(("127.0.0.1", 0))
            port = free.getsockname()[1]
        server = subprocess.Popen([self.SCRIPT, "--port", str(port)], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True)
        try:
            for line in server.stdout:
                if line.startswith("Serving it on"):
                    break
            self.assertEqual(line.strip(), f"Serving it on http://127.0.0.1:{port}/ (Ctrl-C ends).")
            import urllib.request
            with urllib.request.urlopen(f"http://127.0.0.1:{port}/programs.json", timeout=5) as response:
                self.assertIn("banner", json.load(response))
        finally:
            server.terminate()
            server.wait(10)
            server.stdout.close()


class FirstFrame(unittest.TestCase):
    """A cold visit whose address runs a program: everything its first frame needs asked for at
    once after the HTML, nothing drawn before that frame, the service worker only after it."""

    # Before the page's scripts: the first frame's time (the refresh after vga.onframe draws it),
    # the screen's draws before it, and when the service worker was registered.
    HOOK = """
      (() => {
        let page;
        window.drawsBefore = 0;
        const screen = () => document.getElementById('screen');
        const drawImage = CanvasRenderingContext2D.prototype.drawImage;
        CanvasRenderingContext2D.prototype.drawImage = function (...args) {
          if (this.canvas === screen() && !window.shownAt) drawsBefore++;
          return drawImage.apply(this, args);
        };
        Object.defineProperty(window, 'vga', { configurable: true, get: () => page, set(value) {
          page = value;
          page.onframe = () => {
            if (window.shownAt) return;
            window.shownAt = performance.now();
            requestAnimationFrame(() => { window.firstFrame = performance.now(); });
          };
        } });
        const worker = navigator.serviceWorker, register = worker.register;
        worker.register = (...args) => { window.workerAt ??= performance.now(); return register.apply(worker, args); };
      })();"""

    def test_a_program_the_address_runs_is_asked_for_with_the_page_and_drawn_first(self):
        if not os.path.exists(os.path.join(SITE, "index.html")):
            self.skipTest(f"no web page built at {SITE} (scripts/web --build makes it)")
        driver = browser.start_browser()
        try:
            with browser.serve(SITE) as base:
                driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": self.HOOK})
                # A latency far above any wait of the page's own, so that a request asked for
                # once another came back is seen as a wave of its own.
                driver.execute_cdp_cmd("Network.enable", {})
                driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
                    "offline": False, "latency": 200, "downloadThroughput": -1, "uploadThroughput": -1})
                driver.get(base + "?run=banner")
                browser.wait_for(driver, "return window.firstFrame && window.workerAt", 60)
                got = driver.execute_script("""
                  const asked = performance.getEntriesByType('resource').filter((r) => r.startTime < shownAt);
                  return {asked: asked.map((r) => [new URL(r.name).pathname.slice(1), r.startTime, r.responseEnd]),
                          drawsBefore, firstFrame, workerAt, frame: vga.frame, mode: vga.screen().mode};""")
                driver.execute_script("vga.key('esc')")
        finally:
            driver.quit()
        # What the browser asks for of its own (the manifest, the icon) aside.
        asked = [a for a in got["asked"] if a[0] not in ("manifest.webmanifest", "icon.svg")]
        self.assertCountEqual([a[0] for a in asked], ["page.js", "machine.wasm", "programs.json", "banner.js",
                                                      "banner.wasm", "banner.files"])
        first_back = min(a[2] for a in asked)
        self.assertEqual([a[0] for a in asked if a[1] >= first_back], [], got["asked"])
        self.assertEqual(got["drawsBefore"], 0, "the greeting was drawn before banner's first frame")
        self.assertEqual(got["mode"], 0x13)
        self.assertGreater(got["workerAt"], got["firstFrame"], "the service worker came before the first frame")


if __name__ == "__main__":
    unittest.main(verbosity=2)
