#!/usr/bin/python3
"""varnhold_add_page: programs of one's own built under emcmake into pages of their own, against
an install of the web build and against the source tree as a subproject, played in headless
Chromium; every frame the same bytes as the same program's built natively from the same
CMakeLists.

    web/tests/test_add_page.py [unittest arguments]
The web build is looked for in $VGA_WEB_BUILD (build-web, which scripts/web --build makes), the
native one in $VGA_NATIVE_BUILD (build).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WEB_BUILD = os.environ.get("VGA_WEB_BUILD") or os.path.join(TOP, "build-web")
NATIVE_BUILD = os.environ.get("VGA_NATIVE_BUILD") or os.path.join(TOP, "build")
FRAME_BYTES = 64000 + 768

# A program that reads a file from its current directory: the page must bring the file along.
READER_CMAKE = """cmake_minimum_required(VERSION 3.21)
project(reader LANGUAGES CXX)
find_package(varnhold 1.0 CONFIG REQUIRED)
add_executable(reader reader.cpp)
target_link_libraries(reader PRIVATE varnhold::vga)
add_custom_command(OUTPUT made.txt COMMAND ${CMAKE_COMMAND} -E echo made by the build > made.txt)
varnhold_add_page(reader ABOUT "says the \\"greeting\\" it reads" data/greeting.txt
                  ${CMAKE_CURRENT_BINARY_DIR}/made.txt)
"""
READER_CPP = r"""#include <cstdio>
#include <cstring>
#include <pc/conio.h>
#include <pc/frame.h>
#include <vga/256vga.h>

int main() {
  char line[80] = "";
  FILE* f = std::fopen("greeting.txt", "r");
  if (!f) return 3;
  if (!std::fgets(line, sizeof line, f)) return 4;
  std::fclose(f);
  line[std::strcspn(line, "\n")] = 0;
  init256();
  pal(2, 10, 50, 20);
  fill(0, 100, 319, 149, 2);
  cputs(line);
  pc::end_frame();
}
"""

# Every frame the page shows, as a frames-file record.
COLLECT = """
  const done = arguments[arguments.length - 1];
  const records = [];
  vga.onframe = (pixels, palette) => records.push([...pixels, ...palette]);
  vga.run(arguments[0]).then(s => done({status: s, records, buttons:
      [...document.querySelectorAll('#programs button')].map(b => [b.textContent, b.title])}),
    e => done({error: String(e)}));
"""


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, timeout=600, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed:\n{result.stdout}\n{result.stderr}")
    return result


def cached(build, name):
    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    return ""


def native_frames(program, directory, scratch):
    """Runs the native program unpaced in directory; its frames file's records."""
    frames = os.path.join(scratch, "frames")
    env = dict(os.environ, VGA_MACHINE=os.path.join(scratch, "machine"), VGA_PACE="off",
               VGA_MONITOR="off", VGA_FRAMES=frames)
    subprocess.run([program], cwd=directory, env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, check=True, timeout=60)
    with open(frames, "rb") as f:
        data = f.read()
    os.remove(frames)
    return [data[i:i + FRAME_BYTES] for i in range(0, len(data), FRAME_BYTES)]


class AddPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for build, made_by in ((WEB_BUILD, "scripts/web --build"), (NATIVE_BUILD, "scripts/build build")):
            if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
                raise unittest.SkipTest(f"no build at {build} ({made_by} makes it)")
        if not shutil.which("emcmake"):
            raise unittest.SkipTest("no emcmake (scripts/install-deps web)")
        cls.scratch = tempfile.TemporaryDirectory()
        s = cls.scratch.name
        cls.web_prefix, native_prefix = os.path.join(s, "web"), os.path.join(s, "native")
        run(["cmake", "--install", WEB_BUILD, "--prefix", cls.web_prefix])
        run(["cmake", "--install", NATIVE_BUILD, "--prefix", native_prefix])
        reader = os.path.join(s, "reader")
        os.makedirs(os.path.join(reader, "data"))
        for name, text in (("CMakeLists.txt", READER_CMAKE), ("reader.cpp", READER_CPP),
                           ("data/greeting.txt", "Read from its own file\n")):
            with open(os.path.join(reader, name), "w") as f:
                f.write(text)
        consumer = os.path.join(TOP, "tests", "consumer")

        # Emscripten looks for packages under its own roots only: the prefix is made one.
        installed = [f"-DCMAKE_FIND_ROOT_PATH={cls.web_prefix}"]
        cls.pages, cls.native, cls.native_said = {}, {}, ""
        for key, source, program, options in (
                ("consumer", consumer, "consumer", installed),
                ("subproject", consumer, "consumer", [f"-DVARNHOLD_SOURCE={TOP}"]),
                ("reader", reader, "reader", installed)):
            build = os.path.join(s, key + "-web")
            run(["emcmake", "cmake", "-S", source, "-B", build, *options])
            run(["cmake", "--build", build, "--parallel", "4"])
            cls.pages[key] = os.path.join(build, program + "-page")
        compiler = cached(NATIVE_BUILD, "CMAKE_CXX_COMPILER")
        for key, source, run_in in (("consumer", consumer, s), ("reader", reader, os.path.join(reader, "data"))):
            build = os.path.join(s, key + "-native")
            said = run(["cmake", "-S", source, "-B", build, f"-DCMAKE_PREFIX_PATH={native_prefix}",
                        f"-DCMAKE_CXX_COMPILER={compiler}"])
            cls.native_said += said.stdout + said.stderr
            run(["cmake", "--build", build])
            cls.native[key] = native_frames(os.path.join(build, key), run_in, s)
            cls.native[key + "-build"] = build

        cls.server = browser.serve(s)
        cls.base = cls.server.__enter__()
        cls.driver = browser.start_browser()
        cls.driver.set_script_timeout(120)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.__exit__(None, None, None)
        cls.scratch.cleanup()

    def play(self, key, program):
        page = os.path.relpath(self.pages[key], self.scratch.name)
        self.driver.get(f"{self.base}{page}/?pace=off")
        browser.wait_for(self.driver, "return window.vga && vga.ready")
        result = self.driver.execute_async_script(COLLECT, program)
        self.assertNotIn("error", result, result)
        errors = [e["message"] for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [], "errors in the browser console")
        return result

    def test_each_page_plays_the_native_programs_frames_exactly(self):
        for key, program, native in (("consumer", "consumer", "consumer"),
                                     ("subproject", "consumer", "consumer"),
                                     ("reader", "reader", "reader")):
            with self.subTest(key):
                result = self.play(key, program)
                self.assertEqual(result["status"], 0)
                frames = [bytes(r) for r in result["records"]]
                self.assertEqual(len(frames), len(self.native[native]))
                self.assertEqual(len(frames), 1)
                self.assertEqual(frames, self.native[native], f"{key}'s page differs from the native {native}")

    def test_the_page_offers_the_program_alone_saying_what_it_does(self):
        self.assertEqual(self.play("reader", "reader")["buttons"], [["reader", 'says the "greeting" it reads']])
        with open(os.path.join(self.pages["reader"], "programs.json")) as f:
            self.assertEqual(json.load(f), {"reader": {"files": ["greeting.txt", "made.txt"],
                                                       "about": 'says the "greeting" it reads'}})
        with open(os.path.join(self.pages["consumer"], "programs.json")) as f:
            self.assertEqual(json.load(f)["consumer"]["files"], [])

    def test_a_page_is_the_installed_page_the_program_and_its_files(self):
        # The install holds all of the release's site but its programs, their files (and those
        # packed in one), their list and the service worker each page writes for its own files.
        with open(os.path.join(TOP, "web", "programs.json")) as f:
            release = json.load(f)
        programs = {f"{p}{ext}" for p in release for ext in (".js", ".wasm")}
        programs |= {f"{p}.files" for p, listed in release.items() if listed["files"]}
        data = {file for p in release.values() for file in p["files"]}
        site = set(os.listdir(os.path.join(WEB_BUILD, "site")))
        installed = set(os.listdir(os.path.join(self.web_prefix, "share", "varnhold", "page")))
        self.assertEqual(installed, site - programs - data - {"programs.json", "service-worker.js"})
        self.assertIn("machine.wasm", installed)
        for key, own in (("consumer", {"consumer.js", "consumer.wasm"}),
                         ("subproject", {"consumer.js", "consumer.wasm"}),
                         ("reader", {"reader.js", "reader.wasm", "greeting.txt", "made.txt", "reader.files"})):
            self.assertEqual(set(os.listdir(self.pages[key])), installed | own | {"programs.json", "service-worker.js"}, key)

    def test_natively_it_builds_the_program_and_says_nothing(self):
        self.assertNotIn("varnhold_add_page", self.native_said)
        self.assertNotIn("page", os.listdir(self.native["reader-build"]))
        self.assertFalse(os.path.exists(os.path.join(self.native["reader-build"], "reader-page")))

    def test_a_wrong_call_is_said_when_configuring(self):
        made_elsewhere = ("add_subdirectory(sub)\nadd_executable(far x.cpp)\n"
                          "varnhold_add_page(far ${CMAKE_BINARY_DIR}/sub/made.txt)")
        for call, said in (("varnhold_add_page(nosuch)", "no target nosuch"),
                           ("add_executable(Shout x.cpp)\nvarnhold_add_page(Shout)", "lower-case"),
                           ("add_executable(twice x.cpp)\nvarnhold_add_page(twice a/x.txt b/x.txt)",
                            "two files named x.txt"),
                           # The page's own files: the program's module, or a file of it, would overwrite them.
                           ("add_executable(machine x.cpp)\nvarnhold_add_page(machine)",
                            "the page has a file machine.wasm of its own"),
                           ("add_executable(clip_encoder x.cpp)\nvarnhold_add_page(clip_encoder)",
                            "the page has a file clip_encoder.js of its own"),
                           *((f"add_executable(own x.cpp)\nvarnhold_add_page(own data/{name})",
                              f"would overwrite the page's own {name}") for name in ("index.html", "page.js", "programs.json", "own.files")),
                           ("add_executable(lost x.cpp)\nvarnhold_add_page(lost nowhere.txt)", "no file"),
                           (made_elsewhere, "no custom command of this directory makes it")):
            with self.subTest(call):
                source = tempfile.mkdtemp(dir=self.scratch.name)
                os.makedirs(os.path.join(source, "sub"))
                with open(os.path.join(source, "sub", "CMakeLists.txt"), "w") as f:
                    f.write("add_custom_command(OUTPUT made.txt COMMAND ${CMAKE_COMMAND} -E touch made.txt)\n"
                            "add_custom_target(made ALL DEPENDS made.txt)\n")
                with open(os.path.join(source, "x.cpp"), "w") as f:
                    f.write("int main() {}\n")
                with open(os.path.join(source, "CMakeLists.txt"), "w") as f:
                    f.write("cmake_minimum_required(VERSION 3.21)\nproject(wrong LANGUAGES CXX)\n"
                            f"find_package(varnhold 1.0 CONFIG REQUIRED)\n{call}\n")
                result = subprocess.run(["emcmake", "cmake", "-S", source, "-B", os.path.join(source, "build"),
                                         f"-DCMAKE_FIND_ROOT_PATH={self.web_prefix}"],
                                        capture_output=True, text=True, timeout=120)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(said, " ".join(result.stderr.split()))


if __name__ == "__main__":
    unittest.main(verbosity=2)
