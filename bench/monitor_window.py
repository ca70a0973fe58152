#!/usr/bin/env python3
"""The monitor window's figures on SDL's software renderer, which it takes under Xvfb (a virtual
or remote desktop): at each window size, banner played at the display's rate (the share of the
display's refreshes that showed a new frame: the window counts every refresh that passes, the
program completes a frame at each it is given) and at the exact rate (presents a second on a
60 Hz display, where the program makes 70 frames), the window's processor time per frame shown
and as a share of a core, and at rest (a paused program's screen) over ten seconds.

    bench/monitor_window.py [BUILD_DIR]          # build by default

Presents are counted by a small library preloaded into the window, wrapping SDL_RenderPresent,
built here with the C compiler. Processor time is the window process's, from /proc: on a loaded
machine its time per frame moves less than its share of the wall clock."""
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time

FRAMES_COMPLETED, REFRESHES = 70596, 140928  # in the machine file (pc/state.h)
SIZES = {"1440x1080": "1920x1440", "1920x1440": "2560x1920"}  # window: display
COUNTER = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
static double at[1 << 18]; static int n;
static void dump(void) {
  FILE *f = fopen(getenv("PRESENTS"), "w");
  for (int i = 0; i < n; i++) fprintf(f, "%.6f\n", at[i]);
  fclose(f);
}
void SDL_RenderPresent(void *r) {
  static void (*real)(void *);
  if (!real) { real = (void (*)(void *))dlsym(RTLD_NEXT, "SDL_RenderPresent"); atexit(dump); }
  real(r);
  struct timespec t; clock_gettime(CLOCK_MONOTONIC, &t);
  if (n < (1 << 18)) at[n++] = t.tv_sec + t.tv_nsec * 1e-9;
}
"""


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def machine_words(path):
    data = open(path, "rb").read()
    return struct.unpack_from("<I", data, FRAMES_COMPLETED)[0], struct.unpack_from("<I", data, REFRESHES)[0]


def run(build, tmp, counter, window, display, rate, seconds=6.0):
    bin_dir = os.path.join(build, "bin")
    number = str(200 + os.getpid() % 700)
    xvfb = subprocess.Popen(["Xvfb", ":" + number, "-displayfd", "1", "-screen", "0", display + "x24",
                             "-nolisten", "tcp", "-noreset"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    xvfb.stdout.readline()  # ready
    machine, presents = os.path.join(tmp, "machine"), os.path.join(tmp, "presents")
    env = dict(os.environ, DISPLAY=":" + number, VGA_MACHINE=machine, VGA_REFRESH="60")
    env.pop("WAYLAND_DISPLAY", None)
    monitor = subprocess.Popen([os.path.join(bin_dir, "vga"), "monitor"], stdout=subprocess.DEVNULL,
                               env=dict(env, LD_PRELOAD=counter, PRESENTS=presents))
    time.sleep(2)
    try:
        frames0, refreshes0 = machine_words(machine) if os.path.exists(machine) else (0, 0)
        cpu0, start = cpu_seconds(monitor.pid), time.monotonic()
        subprocess.run(["timeout", str(seconds), "./banner"], cwd=bin_dir, env=dict(env, VGA_RATE=rate),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end, cpu1 = time.monotonic(), cpu_seconds(monitor.pid)
        frames, refreshes = (a - b for a, b in zip(machine_words(machine), (frames0, refreshes0)))
        rest = None
        if rate == "exact":  # at rest: a paused program's last frame
            program = subprocess.Popen(["./banner"], cwd=bin_dir, env=env, stdout=subprocess.DEVNULL)
            time.sleep(1)
            subprocess.run([os.path.join(bin_dir, "vga"), "pause"], env=env, check=True)
            time.sleep(1)
            r0 = cpu_seconds(monitor.pid), cpu_seconds(program.pid)
            time.sleep(10)
            r1 = cpu_seconds(monitor.pid), cpu_seconds(program.pid)
            rest = [(b - a) / 10 for a, b in zip(r0, r1)]
            subprocess.run([os.path.join(bin_dir, "vga"), "key", "esc"], env=env)
            subprocess.run([os.path.join(bin_dir, "vga"), "resume"], env=env)
            program.wait(10)
    finally:
        monitor.send_signal(signal.SIGTERM)
        monitor.wait(10)
        xvfb.terminate()
        xvfb.wait()
    shown = [t for t in map(float, open(presents).read().split()) if start + 1 <= t <= end]
    line = f"{window} {rate:7}: presents {len(shown) / (end - start - 1):5.1f}/s"
    if rate == "display":
        line += f", refreshes with a new frame {frames / max(1, refreshes):.3f} ({frames} of {refreshes})"
    line += (f", window {1000 * (cpu1 - cpu0) / max(1, len(shown)):.2f} ms a frame shown, "
             f"{100 * (cpu1 - cpu0) / (end - start):.1f}% of a core")
    if rest:
        line += f"; at rest window {100 * rest[0]:.2f}%, paused program {100 * rest[1]:.2f}%"
    print(line, flush=True)
    os.remove(machine)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    with tempfile.TemporaryDirectory() as tmp:
        counter = os.path.join(tmp, "presents.so")
        source = os.path.join(tmp, "presents.c")
        open(source, "w").write(COUNTER)
        subprocess.run(["cc", "-shared", "-fPIC", "-O2", source, "-o", counter, "-ldl"], check=True)
        for window, display in SIZES.items():
            for rate in ("exact", "display"):
                run(build, tmp, counter, window, display, rate)


if __name__ == "__main__":
    main()
