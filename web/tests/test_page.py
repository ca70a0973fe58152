#!/usr/bin/python3
"""The web page in headless Chromium: the programs exact against the native build, what the canvas
shows, keys, the machine carried from one program to the next, the prompt, pacing, failures.

    web/tests/test_page.py [unittest arguments]
The page is looked for in $VGA_SITE (build-web/site), the native programs in $VGA_NATIVE_BIN
(build/bin).
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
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
                  programs: rect('programs')};""")

    def assert_laid_out(self, layout):
        """Nothing scrolls; the screen is the largest 4:3 above the controls; they are in view."""
        self.assertLessEqual(layout["scrollWidth"], layout["width"], layout)
        self.assertLessEqual(layout["scrollHeight"], layout["height"], layout)
        above = layout["console"]["top"]
        self.assertAlmostEqual(layout["screen"]["width"], min(layout["width"], above * 4 / 3), delta=4, msg=layout)
        for part in ("command", "tools", "programs"):
            box = layout[part]
            self.assertTrue(box["left"] >= 0 and box["right"] <= layout["width"] and box["bottom"] <= layout["height"], (part, layout))
        self.assertGreaterEqual(layout["command"]["width"], 80, layout)

    def tearDown(self):
        # Whatever a test did, the page reported no error of its own.
        errors = [e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [], "errors in the browser console")

    def test_every_banner_frame_and_the_last_embers_frame_match_the_native_programs(self):
        if not os.access(os.path.join(NATIVE, "banner"), os.X_OK):
            self.skipTest(f"no native build at {NATIVE} to compare with (scripts/build build)")
        with tempfile.TemporaryDirectory() as scratch:
            banner = native_digests("banner", scratch)
            embers = native_digests("embers", scratch)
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
            time.sleep(0.2)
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
          return document.fullscreenElement && [document.fullscreenElement.id, c.width, c.height];""", 5)
        self.assertEqual(full[0], "monitor")
        self.assertEqual(full[1] * 3, full[2] * 4)
        self.js("document.exitFullscreen()")
        self.driver.set_window_size(1280, 1024)

    def test_the_screenshot_is_the_indexed_png_vga_shot_writes(self):
        self.open("?pace=off")
        self.js("vga.onframe = () => { if (vga.frames === 300) vga.key('x'); }")
        self.run_program("banner")
        shot = bytes(self.driver.execute_async_script(
            "const done = arguments[0]; vga.screenshot().then(png => done(Array.from(png)))"))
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
        browser.wait_for(self.driver, "return finished !== null", 5)
        self.assertLess(self.js("return vga.frames"), 2000)
        self.assertEqual(self.js("return vga.keys"), 0)
        unknown = self.js("try { vga.key('nosuch'); } catch (e) { return e.message; }")
        self.assertIn("names: esc, enter, space, tab, backspace", unknown)
        # A tap on the screen is Enter: hello ends on it and leaves it taken.
        self.js("window.finished = null; vga.run('hello').then(s => finished = s)")
        browser.wait_for(self.driver, "return vga.running === 'hello'")
        self.driver.find_element("id", "screen").click()
        browser.wait_for(self.driver, "return finished !== null", 5)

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
        browser.wait_for(self.driver, "return vga.running === null && vga.screen().mode === 3", 5)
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
        browser.wait_for(self.driver, "return window.vga && vga.frames === 300 && vga.running === null", 10)

    def test_paced_programs_run_at_the_displays_70_086_hz(self):
        self.open()
        self.js("window.finished = null; vga.run('hello').then(s => finished = s)")
        browser.wait_for(self.driver, "return vga.frames > 0")
        start_frames, start = self.js("return [vga.frames, performance.now()]")
        time.sleep(4)
        end_frames, end = self.js("return [vga.frames, performance.now()]")
        self.js("vga.key('x')")
        browser.wait_for(self.driver, "return finished !== null")
        rate = (end_frames - start_frames) / ((end - start) / 1000)
        # The clock's rate, not the display's (60 Hz here): a refresh a busy machine wakes too late
        # for is skipped, not made up, so the bound leaves room for a few (bench_page.py has the
        # figure).
        self.assertAlmostEqual(rate, 70.086, delta=2, msg=f"{rate:.3f} frames a second")

    def test_a_page_or_a_program_that_cannot_start_says_so_in_the_page(self):
        shown = "const m = document.getElementById('message'); return m.hidden ? '' : m.textContent"
        refusals = """const done = arguments[0], why = (p) => p.then(() => 'settled', (e) => e.message);
                      Promise.all([why(vga.run('hello')), why(vga.screenshot())]).then(done)"""
        with tempfile.TemporaryDirectory() as broken:
            shutil.copytree(SITE, broken, dirs_exist_ok=True)
            os.remove(os.path.join(broken, "banner.wasm"))
            with open(os.path.join(broken, "hello.wasm"), "wb") as f:
                f.write(UNLINKABLE_WASM)
            with open(os.path.join(broken, "machine.wasm"), "wb") as f:
                f.write(b"not WebAssembly")
            with browser.serve(broken) as base:
                # A page that cannot start is laid out all the same, and refuses alike what needs it.
                self.viewport(640, 480)
                self.driver.get(base)
                message = browser.wait_for(self.driver, shown, 5)
                self.assertIn("could not be started", message)
                self.assert_laid_out(self.layout())
                run_refused, shot_refused = self.driver.execute_async_script(refusals)
                self.assertEqual(run_refused, "the page is not ready yet")
                self.assertEqual(shot_refused, run_refused)
                self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
                self.expected_errors("machine.wasm", "404")
            os.remove(os.path.join(broken, "machine.wasm"))
            shutil.copy(os.path.join(SITE, "machine.wasm"), broken)
            self.driver.set_script_timeout(15)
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
                    self.expected_errors("banner.wasm", "404", "WebAssembly.instantiate")
            finally:
                self.driver.set_script_timeout(120)

    def test_opened_as_a_file_the_page_says_to_serve_it(self):
        self.driver.get("file://" + os.path.abspath(os.path.join(SITE, "index.html")))
        message = browser.wait_for(self.driver, "return document.getElementById('message').textContent", 5)
        self.assertIn("could not be started", message)
        self.assertIn("scripts/web", message)
        self.assertIn("static server", message)
        self.expected_errors("file://", "machine.wasm", "programs.json", "Failed to fetch", "CORS")

    def test_a_failing_onframe_is_reported_and_the_program_goes_on(self):
        self.open("?pace=off")
        self.js("""vga.onframe = () => {
                     if (vga.frames === 50) vga.key('x');
                     if (vga.frames >= 5) throw new Error('handler broke');
                   }""")
        self.driver.set_script_timeout(15)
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

    def test_small_windows_give_the_screen_the_room_and_keep_the_controls_in_view(self):
        try:
            for width, height, least in ((640, 480, 0.8), (844, 390, 0.45), (1280, 960, 0.8), (390, 844, 0.33)):
                self.viewport(width, height)
                self.open("?pace=off")
                self.js("vga.key('x')")
                self.run_program("embers")
                layout = self.layout()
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


if __name__ == "__main__":
    unittest.main(verbosity=2)
