// harness.cpp -- process running, scratch machines, frames files and PNG reading for the
// end-to-end tests.
#include "harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

// Starts programs over pipes or on a pseudo-terminal, gathers their output and exit status, and
// reads back the frames files and PNGs they leave. Either way of running first builds the argument
// and environment lists; unless told not to wait, it then reads until the writing side closes and
// only afterwards reaps the child, so a full buffer cannot block the program for ever. A program
// that cannot be started over pipes, or a PNG that cannot be read, is recorded as a test failure,
// and the caller still gets a result back.
extern char** environ;

namespace e2e {

std::string program(const std::string& name) { return std::string(VGA_BIN_DIR) + "/" + name; }

std::string find_tool(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  for (size_t start = 0; start <= path.size();) {
    // The last entry has no colon after it, so find gives npos and min cuts it to the length. For
    // "/usr/bin:/bin", end is 8, then 13; start becomes 14 and the loop ends.
    size_t end = std::min(path.find(':', start), path.size());
    std::string candidate = path.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// The condition is asked before the clock is read, so it runs at least once even with a timeout of
// 0. It may run many times, and a slow one can overrun the limit.
bool eventually(const std::function<bool()>& condition, int timeout_ms) {
  auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

uint64_t fnv1a(const uint8_t* bytes, size_t size, uint64_t hash) {
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3u;
  return hash;
}

uint64_t digest(const Frame& frame, int first, int last) {
  // Both ends are included: rows 10 to 19 start at byte 3200 and take 3200 bytes. The palette's
  // hash goes on from the rows' hash, so one value covers both.
  uint64_t rows = fnv1a(frame.pixels.data() + 320 * first, size_t(320) * (last - first + 1));
  return fnv1a(frame.palette.data(), frame.palette.size(), rows);
}

Started::~Started() {
  // A pid of 0 or -1 would make kill signal a whole group of processes instead of one child.
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

int Started::wait() {
  int wstatus = 0;
  waitpid(pid_, &wstatus, 0);
  // Once reaped, the number may be given to another process; -1 keeps the destructor from killing
  // that one.
  pid_ = -1;
  return wstatus;
}

namespace {

// Reads both pipes side by side: emptying one first could leave the program blocked on the other,
// full one. Takes over both descriptors and closes each at its end of file.
void drain(int out_fd, int err_fd, Result& result) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_fds = 2;
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, size_t(n));
      } else {
        close(fds[i].fd);
        // poll passes over negative descriptors, so the closed pipe is not reported again.
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
}

// A command line and an environment as execve takes them.
struct Exec {
  // Owns the bytes that argv and envp point into, so it must not change once those are filled.
  std::vector<std::string> strings;
  std::vector<char*> argv, envp;

  Exec(const std::string& path, const Options& options) {
    // Keyed by name, so a setting from the options replaces the inherited one instead of standing
    // beside it.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      auto eq = entry.find('=');
      if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [key, value] : options.environment) env[key] = value;
    strings.push_back(path);
    for (const auto& a : options.arguments) strings.push_back(a);
    for (const auto& [key, value] : env) strings.push_back(key + "=" + value);
    // The path counts as argument 0: with two arguments, strings 0 to 2 go to argv and the rest to
    // envp.
    size_t arguments = 1 + options.arguments.size();
    for (size_t i = 0; i < strings.size(); ++i)
      (i < arguments ? argv : envp).push_back(strings[i].data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
  }
};

}  // namespace

Result run_on_terminal(const std::string& path, const Options& options, const std::string& typed) {
  // Built before the fork, so the child has no strings to put together before execve.
  Exec exec(path, options);
  Result result;
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return result;
  }
  std::string slave = ptsname(master);
  pid_t pid = fork();
  if (pid == 0) {
    // A session of its own, whose controlling terminal this is, with the program in front.
    setsid();
    // On Linux a session leader without a terminal gets the first one it opens without O_NOCTTY,
    // which is why setsid comes before this.
    int fd = open(slave.c_str(), O_RDWR);
    if (fd < 0) _exit(127);
    winsize size{24, 80, 0, 0};
    ioctl(fd, TIOCSWINSZ, &size);
    for (int i = 0; i <= 2; ++i) dup2(fd, i);
    if (fd > 2) close(fd);
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(127);
    execve(path.c_str(), exec.argv.data(), exec.envp.data());
    // _exit, unlike exit, does not run the test process's exit handlers or flush its copied stdio
    // buffers a second time.
    _exit(127);
  }
  bool typing = !typed.empty();
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 60'000) == 0) {
      // Ended, or not, whatever else still has its terminal open is not waited for.
      ADD_FAILURE() << "the terminal is still written to after a minute";
      kill(pid, SIGKILL);
      break;
    }
    char buffer[4096];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO: nothing has the terminal open any more
    result.out.append(buffer, size_t(n));
    if (typing && write(master, typed.data(), typed.size()) == ssize_t(typed.size()))
      typing = false;
  }
  close(master);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // An exit code is passed on as it is; a death by SIGKILL, signal 9, gives 137.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

Result run(const std::string& path, const Options& options) {
  Exec exec(path, options);
  std::vector<char*>&envp = exec.envp, &argv = exec.argv;

  int out[2], err[2];
  // Close-on-exec keeps the original pipe ends out of the program; the copies dup2 makes on 1 and
  // 2 stay open.
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.wait) {
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  } else {
    // Nobody will read the pipes of a program left running, so its output must not go there.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (!options.directory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The write ends must be closed here too, or drain would never see the end of either pipe.
  close(out[1]);
  close(err[1]);
  Result result;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << path;
    close(out[0]);
    close(err[0]);
    return result;
  }
  if (!options.wait) {
    close(out[0]);
    close(err[0]);
    // The child is not reaped here: that falls to the caller, for example through Started.
    result.status = pid;
    return result;
  }
  // Before waitpid, because a program blocked on a full pipe would never exit.
  drain(out[0], err[0], result);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

Scratch::Scratch() {
  // A writable array, since mkdtemp puts the name it chose over the X's.
  char pattern[] = "/tmp/vga-e2e-XXXXXX";
  dir_ = mkdtemp(pattern);
}

Scratch::~Scratch() { std::filesystem::remove_all(dir_); }

std::map<std::string, std::string> Scratch::environment() const {
  return {{"VGA_MACHINE", machine()},
          {"VGA_FRAMES", frames()},
          {"VGA_PACE", "off"},
          {"VGA_MONITOR", "off"}};
}

Result Scratch::vga(const std::vector<std::string>& arguments) const {
  return run(program("vga"), {arguments, {{"VGA_MACHINE", machine()}}, "", true});
}

size_t frames_written(const std::string& path) {
  std::error_code error;
  auto size = std::filesystem::file_size(path, error);
  // Division drops a frame still being written: a frame is 64768 bytes, so 130000 bytes count as
  // 2.
  return error ? 0 : size_t(size / (sizeof(Frame::pixels) + sizeof(Frame::palette)));
}

std::vector<Frame> read_frames(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<Frame> frames;
  if (!in) return frames;
  in.seekg(0, std::ios::end);
  auto size = size_t(in.tellg());
  // The check does not stop the reading: whole frames are still returned and the odd bytes at the
  // end left out. A missing file gives no frames and no failure.
  EXPECT_EQ(size % (64000 + 768), 0u) << path << " is not whole frames";
  in.seekg(0);
  frames.resize(size / (64000 + 768));
  for (Frame& f : frames) {
    in.read(reinterpret_cast<char*>(f.pixels.data()), 64000);
    in.read(reinterpret_cast<char*>(f.palette.data()), 768);
  }
  return frames;
}

Png read_png(const std::string& path) {
  Png png;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    ADD_FAILURE() << "cannot open " << path;
    return png;
  }
  png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(reader);
  // libpng reports errors by jumping back here, so this has to be set before the first call that
  // reads the file.
  if (setjmp(png_jmpbuf(reader))) {
    ADD_FAILURE() << path << " is not a readable PNG";
    png_destroy_read_struct(&reader, &info, nullptr);
    std::fclose(file);
    return png;
  }
  png_init_io(reader, file);
  png_read_info(reader, info);
  png.width = int(png_get_image_width(reader, info));
  png.height = int(png_get_image_height(reader, info));
  png.colour_type = png_get_color_type(reader, info);
  png_colorp palette = nullptr;
  int entries = 0;
  if (png_get_PLTE(reader, info, &palette, &entries))
    for (int i = 0; i < entries; ++i)
      png.palette.push_back({palette[i].red, palette[i].green, palette[i].blue});
  int unit = 0;
  png_get_pHYs(reader, info, &png.phys_x, &png.phys_y, &unit);
  // No conversion is asked of libpng, so rows stay packed as in the file: one byte a pixel at 8
  // bits, but 320 bytes for 640 pixels at 4 bits.
  size_t row_bytes = png_get_rowbytes(reader, info);
  png.pixels.resize(row_bytes * size_t(png.height));
  for (int y = 0; y < png.height; ++y)
    png_read_row(reader, png.pixels.data() + row_bytes * size_t(y), nullptr);
  png_destroy_read_struct(&reader, &info, nullptr);
  std::fclose(file);
  return png;
}

}  // namespace e2e
