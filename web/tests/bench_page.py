#!/usr/bin/python3
"""Figures of the web page in headless Chromium on a loopback server: what it loads, how soon it is
ready and shows a first frame, whole unpaced runs, and one frame of banner's wave and of embers'
fire in WebAssembly beside the native benchmark of the same frame.

    web/tests/bench_page.py      (after scripts/web --build; the native figures need scripts/build build)
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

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


def kb(n):
    return f"{n / 1024:.0f} KB"


def main():
    site_bytes = sum(os.path.getsize(os.path.join(SITE, f)) for f in os.listdir(SITE))
    print(f"site: {kb(site_bytes)} in {len(os.listdir(SITE))} files")
    driver = browser.start_browser()
    driver.set_script_timeout(120)
    try:
        with browser.serve(SITE) as base:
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
