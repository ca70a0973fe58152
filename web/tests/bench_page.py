#!/usr/bin/python3
"""Figures of the web page in headless Chromium on a loopback server: what it loads, how soon it is
ready and shows a first frame, whole unpaced runs, seeks to frames of banner, banner at each rate
against the page's refreshes, clips of banner, the CRT look's cost a refresh at 1440x1080 and 1920x1440 (and the
frames it shows once, again or never over 10 s), and one frame of banner's
wave and of embers' fire in WebAssembly beside the native benchmark of the same frame.

    web/tests/bench_page.py      (after scripts/web --build; the native figures need scripts/build build)
"""
import gzip
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SITE = os.path.join(TOP, "build-web", "site")
BENCH = os.path.join(TOP, "build-web", "bench")
NATIVE_BENCH = os.path.join(TOP, "build", "bin", "benchmarks")

TIMED_RUN = """
  const done = arguments[arguments.length - 1], start = performance.now();
  let first = null;
  vga.onframe = () => { if (first === null) first = performance.now() - start; };
  vga.run(arguments[0]).then(() => done({first, total: performance.now() - start, frames: vga.frames}));
"""

# A seek's time, from the call to its Promise settling with the frame on the canvas.
TIMED_SEEK = """
  const done = arguments[arguments.length - 1], start = performance.now();
  vga.seek(arguments[0]).then(() => done(performance.now() - start));
"""


# Before the page's scripts: the time the first frame is on the canvas (the refresh after the
# frame is shown draws it, before any callback asked for after it) and when the service worker
# is registered.
FIRST_FRAME_HOOK = """
  (() => {
    let page;
    Object.defineProperty(window, 'vga', { configurable: true, get: () => page, set(value) {
      page = value;
      page.onframe = () => { if (!window.firstFrame) requestAnimationFrame(() => { window.firstFrame ??= performance.now(); }); };
    } });
    const worker = navigator.serviceWorker, register = worker?.register;
    if (register) worker.register = (...args) => { window.workerAt ??= performance.now(); return register.apply(worker, args); };
  })();"""

# What was fetched before the first frame: the navigation and every resource asked for then.
FETCHED = """
  const before = performance.getEntriesByType('resource').filter((r) => r.startTime < firstFrame);
  const n = performance.getEntriesByType('navigation')[0];
  return {firstFrame, workerAt: window.workerAt ?? null, html: n.responseEnd,
          files: before.map((r) => ({url: r.name, start: r.startTime, end: r.responseEnd, size: r.encodedBodySize}))};"""


def first_frame_figures(driver, base, loads=7):
    """?run=banner cold (no cache, no service worker) on loopback and with 50 ms of latency: the
    first frame after navigation, the waves of requests before it, their bytes as fetched and
    gzipped, and when the service worker was registered."""
    origin = base.rstrip("/")
    hook = driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": FIRST_FRAME_HOOK})
    driver.execute_cdp_cmd("Network.enable", {})
    try:
        for latency in (0, 50):
            driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
                "offline": False, "latency": latency, "downloadThroughput": -1, "uploadThroughput": -1})
            got = []
            for _ in range(loads):
                driver.get("about:blank")
                driver.execute_cdp_cmd("Network.clearBrowserCache", {})
                driver.execute_cdp_cmd("Storage.clearDataForOrigin", {"origin": origin, "storageTypes": "all"})
                driver.get(base + "?run=banner")
                browser.wait_for(driver, "return window.firstFrame", 30)
                got.append(driver.execute_script(FETCHED))
            times = sorted(g["firstFrame"] for g in got)
            last = got[-1]
            # A wave: the requests asked for before the first of them came back; what the browser
            # asks for of its own (the manifest, the icon) aside.
            own = [f for f in last["files"] if not f["url"].endswith(("/manifest.webmanifest", "/icon.svg"))]
            waves, wave_end = 0, -1
            for f in sorted(own, key=lambda f: f["start"]):
                if f["start"] >= wave_end:
                    waves, wave_end = waves + 1, f["end"]
                else:
                    wave_end = min(wave_end, f["end"])
            names = ["index.html"] + [urllib.parse.urlparse(f["url"]).path.lstrip("/") for f in last["files"]]
            raw = sum(os.path.getsize(os.path.join(SITE, n)) for n in names)
            zipped = sum(len(gzip.compress(open(os.path.join(SITE, n), "rb").read())) for n in names)
            worker = last["workerAt"]
            print(f"?run=banner cold, {latency} ms of latency: first frame {times[len(times) // 2]:.0f} ms after "
                  f"navigation (target {250 if latency else 100} ms), median of {loads} [{times[0]:.0f}-{times[-1]:.0f}]; "
                  f"{len(names)} requests (the HTML and {waves} waves of the page's after it), {kb(raw)} "
                  f"({kb(zipped)} gzip; target 116 KB) before it: {', '.join(names)}; service worker registered "
                  + ("never" if worker is None else f"at {worker:.0f} ms"))
    finally:
        driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
        driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", {"identifier": hook["identifier"]})


def seek_figures(driver, base):
    """Seeks in random order over banner's frames, and the longest there are: the live program
    stepped on from its first frame to its last, and a replay from the start to its last but one."""
    driver.get(base + "?run=banner&frame=1")
    browser.wait_for(driver, "return window.vga && vga.frame === 1", 10)
    rng = random.Random(19)
    anywhere = [driver.execute_async_script(TIMED_SEEK, rng.randint(1, 2000)) for _ in range(100)]
    forward, back = [], []
    for _ in range(10):
        driver.execute_async_script(TIMED_SEEK, 1)
        forward.append(driver.execute_async_script(TIMED_SEEK, 2000))
        back.append(driver.execute_async_script(TIMED_SEEK, 1999))
    for what, times in (("100 seeks to frames of banner in random order", anywhere),
                        ("seek from frame 1 on to frame 2000 (10 times)", forward),
                        ("seek from frame 2000 back to 1999, replayed from the start (10 times)", back)):
        times = sorted(times)
        print(f"{what}: median {times[len(times) // 2]:.1f} ms, slowest {times[-1]:.1f} ms")


# A clip's time, from the call to its Blob, and the Blob's size.
TIMED_CLIP = """
  const done = arguments[arguments.length - 1], start = performance.now();
  vga.clip({from: arguments[0], to: arguments[1], type: arguments[2], rate: arguments[3]})
    .then(b => done({ms: performance.now() - start, size: b.size}), e => done({error: e.message}));
"""


def clip_figures(driver, base):
    """Ten seconds of banner (701 frames) up to its last frame as each clip, the replay of the
    1,299 frames before them included; the first of each type loads its modules."""
    driver.get(base + "?run=banner&frame=2000")
    browser.wait_for(driver, "return window.vga && vga.frame === 2000", 30)
    for kind, rate in (("gif", "exact"), ("webm", "exact"), ("webm", 60), ("mp4", "exact")):
        runs = [driver.execute_async_script(TIMED_CLIP, 1300, 2000, kind, rate) for _ in range(3)]
        if "error" in runs[0]:
            print(f"{kind} clip: {runs[0]['error']}")
            continue
        times = sorted(r["ms"] for r in runs)
        print(f"{kind} clip of banner's frames 1300 to 2000 at the {rate} rate: median {times[1]:.0f} ms "
              f"of 3, slowest {times[2]:.0f} ms (the first {runs[0]['ms']:.0f} ms); {kb(runs[0]['size'])}")


# The page's refreshes counted in the page, beside the display's stats.
SAMPLE = """
  if (!window.refreshes) { window.refreshes = 1; const count = () => { refreshes++; requestAnimationFrame(count); }; requestAnimationFrame(count); }
  return {stats: vga.stats, refreshes, at: performance.now()};"""

# Each CRT refresh's upload and draw, waited for to the end: the wall time to a pixel read back
# (headless Chromium's WebGL2 offers no GPU timer; finish alone returns before a software GPU has
# drawn).
TIME_CRT = """
  const gl = WebGL2RenderingContext.prototype, upload = gl.texSubImage2D, draw = gl.drawArrays;
  window.crtTimes = [];
  let start = 0;
  gl.texSubImage2D = function (...args) { this.finish(); start = performance.now(); return upload.apply(this, args); };
  gl.drawArrays = function (...args) {
    draw.apply(this, args);
    this.readPixels(0, 0, 1, 1, this.RGBA, this.UNSIGNED_BYTE, new Uint8Array(4));
    if (start) crtTimes.push(performance.now() - start);
    start = 0;
  };"""


def banner_at_rate(driver, base, rate, seconds=10):
    """banner paced at a rate for a while: frames completed a second, refreshes a second, stats."""
    driver.get(f"{base}?rate={rate}")
    browser.wait_for(driver, "return window.vga && vga.ready")
    driver.execute_script("window.finished = null; vga.run('banner').then(s => finished = s)")
    browser.wait_for(driver, "return vga.frames > 0")
    driver.execute_script(SAMPLE)
    time.sleep(1)
    first = driver.execute_script(SAMPLE)
    time.sleep(seconds)
    last = driver.execute_script(SAMPLE)
    driver.execute_script("vga.key('esc')")
    browser.wait_for(driver, "return finished !== null", 10)
    elapsed = (last["at"] - first["at"]) / 1000
    change = {k: last["stats"][k] - first["stats"][k] for k in ("completed", "shown", "dropped", "repeated")}
    return {"frames": change["completed"] / elapsed, "refreshes": (last["refreshes"] - first["refreshes"]) / elapsed,
            "change": change, "refresh": last["stats"]["refresh"]}


def crt_cost(driver, base, width, height, seconds, timed):
    """With the canvas at width x height, banner paced: timed, the CRT look's upload and draw a
    refresh (each waited for to its end, which holds the refreshes up); else what the refreshes
    showed of its frames at the display's rate."""
    added = driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": TIME_CRT if timed else ""})
    try:
        console = 40
        for _ in range(3):
            driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": width, "height": height + console, "deviceScaleFactor": 1, "mobile": False})
            driver.get(f"{base}?look=crt" + ("" if timed else "&rate=display"))
            browser.wait_for(driver, "return window.vga && vga.ready")
            size = driver.execute_script("""const c = document.getElementById('screen');
              return [c.width, c.height, document.getElementById('console').getBoundingClientRect().height]""")
            if size[:2] == [width, height]:
                break
            console = int(size[2]) + 1
        driver.execute_script("window.finished = null; vga.run('banner').then(s => finished = s)")
        driver.execute_script(SAMPLE)
        time.sleep(1)
        first = driver.execute_script(SAMPLE)
        time.sleep(seconds)
        last = driver.execute_script(SAMPLE)
        refreshes = (last["refreshes"] - first["refreshes"]) / ((last["at"] - first["at"]) / 1000)
        times = driver.execute_script("return window.crtTimes ? crtTimes.slice(-300) : []")
        shown = driver.execute_script("return document.getElementById('crt').hidden ? 'sharp' : 'crt'")
        driver.execute_script("vga.key('esc')")
        browser.wait_for(driver, "return finished !== null", 10)
    finally:
        driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", {"identifier": added["identifier"]})
        driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    times.sort()
    change = {k: last["stats"][k] - first["stats"][k] for k in ("completed", "shown", "dropped", "repeated")}
    return {"size": size[:2], "shown": shown, "count": len(times), "refreshes": refreshes, "change": change,
            "median": times[len(times) // 2] if times else None, "p95": times[len(times) * 95 // 100] if times else None}


def kb(n):
    return f"{n / 1024:.0f} KB"


def main():
    site_bytes = sum(os.path.getsize(os.path.join(SITE, f)) for f in os.listdir(SITE))
    print(f"site: {kb(site_bytes)} in {len(os.listdir(SITE))} files")
    driver = browser.start_browser()
    driver.set_script_timeout(120)
    try:
        with browser.serve(SITE) as base:
            first_frame_figures(driver, base)
            if sys.argv[1:] == ["first-frame"]:
                return
            ready = []
            for _ in range(5):
                driver.get(base + "?pace=off")
                ready.append(browser.wait_for(
                    driver, "return window.vga && vga.ready && performance.now()", 10))
            print(f"ready after navigation: median {sorted(ready)[2]:.0f} ms of 5 loads")
            cold = driver.execute_async_script(TIMED_RUN, "banner")
            warm = driver.execute_async_script(TIMED_RUN, "banner")
            loaded = driver.execute_script("""
              const n = performance.getEntriesByType('navigation')[0];
              return performance.getEntriesByType('resource').reduce((s, r) => s + r.encodedBodySize, n.encodedBodySize);""")
            print(f"loaded to run banner: {kb(loaded)}")
            print(f"banner's first frame after run(): {cold['first']:.0f} ms the first time "
                  f"(its files fetched), {warm['first']:.1f} ms after")
            print(f"banner unpaced, 2000 frames: {warm['total']:.0f} ms, "
                  f"{warm['total'] / 2000 * 1000:.0f} us a frame")
            embers = driver.execute_async_script(TIMED_RUN, "embers")
            print(f"embers unpaced, 300 frames: {embers['total']:.0f} ms")
            seek_figures(driver, base)
            clip_figures(driver, base)
            driver.get(base)
            browser.wait_for(driver, "return window.vga && vga.ready")
            driver.execute_script("vga.run('hello')")
            browser.wait_for(driver, "return vga.frames > 0")
            frames, start = driver.execute_script("return [vga.frames, performance.now()]")
            time.sleep(10)
            end_frames, end = driver.execute_script("return [vga.frames, performance.now()]")
            driver.execute_script("vga.key('x')")
            rate = (end_frames - frames) / ((end - start) / 1000)
            print(f"paced: {rate:.3f} frames a second over 10 s (the display's own rate is 70.086)")
            for name in ("display", "exact"):
                got = banner_at_rate(driver, base, name)
                c = got["change"]
                print(f"banner at the {name} rate over 10 s: {got['frames']:.3f} frames completed a second, "
                      f"{got['refreshes']:.3f} refreshes a second (ratio {got['frames'] / got['refreshes']:.4f}; "
                      f"stats' refresh {got['refresh']:.2f} Hz); of {c['completed']} frames {c['shown']} shown once, "
                      f"{c['dropped']} never ({c['dropped'] / max(1, c['completed']):.3f}), {c['repeated']} more than once")
            for width, height in ((1440, 1080), (1920, 1440)):
                cost = crt_cost(driver, base, width, height, 5, True)
                if cost["median"] is None:
                    print(f"CRT look at {cost['size']}: shown {cost['shown']}, not timed")
                else:
                    print(f"CRT look at {cost['size'][0]}x{cost['size'][1]}: upload and draw a refresh, to the end of the "
                          f"draw (wall time to a pixel read back): median {cost['median']:.2f} ms, 95th percentile "
                          f"{cost['p95']:.2f} ms over {cost['count']} drawn refreshes")
                shown = crt_cost(driver, base, width, height, 10, False)
                c = shown["change"]
                print(f"CRT look at {shown['size'][0]}x{shown['size'][1]} ({shown['shown']}), banner at the display's rate "
                      f"over 10 s: {shown['refreshes']:.1f} refreshes a second; of {c['completed']} frames {c['shown']} "
                      f"shown once, {c['dropped']} never, {c['repeated']} more than once")
        with tempfile.TemporaryDirectory() as page:
            for f in os.listdir(BENCH):
                shutil.copy(os.path.join(BENCH, f), page)
            with open(os.path.join(page, "index.html"), "w") as f:
                f.write('<script src="frames_bench.js"></script><script>'
                        'vga_frames_bench({print: line => window.result = line});</script>')
            with browser.serve(page) as base:
                driver.get(base)
                result = json.loads(browser.wait_for(driver, "return window.result", 120))
        print(f"wave frame in the browser: {result['wave_frame_us']:.1f} us; "
              f"fire frame: {result['fire_frame_us']:.1f} us")
    finally:
        driver.quit()
    if os.access(NATIVE_BENCH, os.X_OK):
        out = subprocess.run([NATIVE_BENCH, "--benchmark_filter=BM_WaveFrame|BM_EmbersFireFrame",
                              "--benchmark_format=json"], capture_output=True, text=True, check=True)
        for b in json.loads(out.stdout)["benchmarks"]:
            print(f"native {b['name']}: {b['real_time']:.1f} {b['time_unit']}")


if __name__ == "__main__":
    main()
