// harness.h -- running the built programs on machines of their own, and reading what they left.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// A program's path in the build: VGA_BIN_DIR/name.
std::string program(const std::string& name);

// A tool on PATH, or an empty string.
std::string find_tool(const std::string& name);

// Whether condition comes true within timeout_ms, asked every 20 ms. The default only guards
// against a hang: a loaded machine may take long over what the tests wait for.
bool eventually(const std::function<bool()>& condition, int timeout_ms = 60'000);

// A program started without waiting for it: killed and reaped at the end of the test unless it
// was waited for, so that a failed assertion leaves nothing running.
class Started {
 public:
  explicit Started(int pid) : pid_(pid) {}
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  ~Started();
  int pid() const { return pid_; }
  // Waits for it to end and returns its wait status.
  int wait();

 private:
  int pid_;
};

struct Result {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
};

struct Options {
  std::vector<std::string> arguments;
  std::map<std::string, std::string> environment;  // added to this process's environment
  std::string directory;                           // working directory; empty: the current one
  bool wait = true;                                // false: start it and return its pid in status
};

// Runs a program with standard input from /dev/null, capturing its output.
Result run(const std::string& path, const Options& options = {});

// Runs a program on a terminal of its own, 80 by 24, in the terminal's foreground: standard
// input, output and error all on it. Once the program first writes to it, `typed` is typed
// there. What it wrote is in out (err stays empty).
Result run_on_terminal(const std::string& path, const Options& options,
                       const std::string& typed = "");

// A scratch directory with a machine file and a frames file of its own, removed afterwards.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  const std::string& dir() const { return dir_; }
  std::string machine() const { return dir_ + "/machine"; }
  std::string frames() const { return dir_ + "/frames"; }
  // VGA_MACHINE, VGA_FRAMES, VGA_PACE=off and VGA_MONITOR=off: an unpaced recorded run, with
  // no window even on a desktop.
  std::map<std::string, std::string> environment() const;
  // Runs the vga command on this machine.
  Result vga(const std::vector<std::string>& arguments) const;

 private:
  std::string dir_;
};

struct Frame {
  std::array<uint8_t, 64000> pixels;
  std::array<uint8_t, 768> palette;
  uint8_t at(int x, int y) const { return pixels[size_t(y) * 320 + size_t(x)]; }
};

// How many whole frames a frames file holds so far, without reading it: 0 while it is missing.
size_t frames_written(const std::string& path);

// FNV-1a over size bytes, going on from hash (the offset basis for a new one).
uint64_t fnv1a(const uint8_t* bytes, size_t size, uint64_t hash = 0xcbf29ce484222325u);

// A digest of rows first to last of a frame and of its palette: what those rows look like.
uint64_t digest(const Frame& frame, int first = 0, int last = 199);

// Every frame in a frames file; fails the test if the file is not whole frames.
std::vector<Frame> read_frames(const std::string& path);

struct Png {
  int width = 0, height = 0, colour_type = -1;
  std::vector<uint8_t> pixels;  // palette indices
  std::vector<std::array<uint8_t, 3>> palette;
  uint32_t phys_x = 0, phys_y = 0;
};

Png read_png(const std::string& path);

}  // namespace e2e
