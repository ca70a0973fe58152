// recorded_program.h -- the program `vga record` and `vga shot --frame` run: in a process group
// of its own, ended with the recorder however it dies, and given the terminal while it runs.
#pragma once
#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tools {

// How long a program is given to end before a harder signal.
constexpr int64_t kGraceNs = 2'000'000'000;

// A pipe whose ends close on exec, and when this is destroyed. Throws std::runtime_error when
// none can be made.
class Pipe {
 public:
  // flags: as pipe2's, O_CLOEXEC always among them (O_NONBLOCK, or 0).
  explicit Pipe(int flags);
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int read_end() const { return ends_[0]; }
  int write_end() const { return ends_[1]; }
  // Closes one end early (a child holds the other); the end then reads as -1.
  void close_read() { close_end(0); }
  void close_write() { close_end(1); }

 private:
  void close_end(int i);
  int ends_[2] = {-1, -1};
};

// Our handlers for the ending signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) and SIGCHLD, which write
// each signal's number as a byte to the pipe given, so that a loop polling it sees one at once;
// and SIGPIPE and SIGXFSZ ignored, so that a broken pipe or a file grown past its limit is an
// error to report. All while it lives; the dispositions are put back as they were when it dies.
// One at a time in a process.
class SignalHandlers {
 public:
  explicit SignalHandlers(int pipe);
  ~SignalHandlers();
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;
  // The dispositions as they were, for this process or a child about to run a program. Only
  // async-signal-safe calls.
  void restore() const;

 private:
  struct sigaction old_[NSIG] = {};
};

// Ends the program's process group when the recorder dies without doing so, however it dies
// (SIGKILL, a crash), and removes the recording's temporary file if it was never put in place:
// a process of its own, forked when this is made, in a group of its own that no signal for the
// recorder's reaches, waiting for the end of a pipe that only the recorder holds open.
// Destroyed, it is told that the recorder is done and waited for: when it was told a group still
// there, that takes up to kGraceNs while the group is ended. Throws std::runtime_error when it
// cannot be started.
class Guard {
 public:
  Guard();
  ~Guard();
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

  // The group to end; 0 once it has ended.
  void watch_group(pid_t group);
  // The file to remove; "" once it is in place, or the recorder sees to it.
  void watch_file(const std::string& path);

 private:
  [[noreturn]] static void watch(int fd);

  pid_t pid_ = -1;
  int write_end_ = -1;
};

// The terminal, when the recorder has it in the foreground: the program's group has it while the
// program runs, so that keys typed there reach it, and Ctrl-C and Ctrl-Z; the recorder takes it
// back when the program stops or ends. Whether it is ours is seen once, when this is made; from
// the background, or without a terminal on standard input, every call does nothing.
class Foreground {
 public:
  Foreground();
  bool ours() const { return fd_ >= 0; }
  // Hands the terminal to the group, when it is ours to hand.
  void give(pid_t group) const;
  // Hands it to the calling process's group, from a child before it runs the program, with
  // every signal blocked.
  void give_from_child() const;
  // Takes it back from the group, when the group has it.
  void take_back(pid_t group) const;

 private:
  void set(pid_t group) const;
  int fd_;
};

// Why a program could not be run (what() names it), and the status a shell gives for that: 127
// for one not found, 126 for one that is not a program it may run.
class CannotRun : public std::runtime_error {
 public:
  CannotRun(const std::string& what, int status) : std::runtime_error(what), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// The recorded program, in a process group of its own with everything it starts, so that all of
// it can be ended together. It ends with the recorder: if the recorder fails, from here; if the
// recorder is killed, by the guard, and by the signal the kernel sends it when its parent dies.
class Child {
 public:
  // Starts command[0] (looked for on PATH, then where vga is, when it has no slash) with the
  // arguments, in the terminal's foreground when the recorder has it. Its environment is ours
  // with its frames file as whole screens on frames_fd (VGA_FRAMES, VGA_FRAMES_SCREEN), paced or
  // not as asked (VGA_PACE), and never drawn in this terminal: VGA_MONITOR=window when paced and
  // not turned off in ours, else off. Throws CannotRun when the program cannot be run, and
  // std::runtime_error when no process can be started.
  Child(const std::vector<std::string>& command, bool paced, int frames_fd,
        const SignalHandlers& handlers, const Foreground& foreground);
  // Kills the program if it has not ended, then ends the rest of its group (end()).
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t group() const { return pid_; }

  // To the program and all it started, for as long as any of them runs.
  void signal(int signal_number);
  // Whether the program has ended (without waiting); then its exit status, or 128 + its signal,
  // is in status(). With stopped given, whether it was stopped (Ctrl-Z at its terminal).
  bool ended(bool* stopped = nullptr);
  int status() const { return *status_; }
  // Ends whatever is left of the group, once the program has ended: SIGTERM (and SIGCONT), then
  // SIGKILL after kGraceNs, reaping the members that are our children, orphans among them when
  // this process is their subreaper (PR_SET_CHILD_SUBREAPER), so that no zombie keeps it in
  // being. Returns at once when nothing is left.
  void end();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  bool gone_ = false;
};

}  // namespace tools
