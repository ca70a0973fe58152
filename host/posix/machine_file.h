// machine_file.h -- the machine file that outlives every program on a POSIX host.
#pragma once
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "pc/keys.h"
#include "pc/state.h"

namespace pc {

// A machine file that cannot be used; what() says why, in a sentence for the user.
struct MachineError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// $VGA_MACHINE, else vga-machine under $XDG_RUNTIME_DIR when that is a private directory of this
// user's, else machine under a private /tmp/vga-UID.
std::string machine_path();

// The machine state mapped from its file. Opening to hold or make creates the file, allocated
// whole and private to its user, when it is missing, and replaces an old or damaged machine (one
// that starts with the machine's magic) or an empty file, with a warning on standard error.
// Opening to look never creates or replaces: a missing file is looked at as a machine freshly
// powered on, in memory only; one not of this version is refused. A file that is not a machine file
// at all, that another user owns or may write, or that is not a regular file, is always refused.
class MachineFile {
 public:
  // hold: a program takes the machine; make: a tool that puts something into it or starts it
  // (monitor, key, reset, record); look: a tool that only reads it (status, shot).
  enum class Use { hold, make, look };

  MachineFile(const std::string& path, Use use);
  ~MachineFile();
  MachineFile(const MachineFile&) = delete;
  MachineFile& operator=(const MachineFile&) = delete;

  // The state itself, shared with every process that has the machine open.
  MachineState& state() { return *state_; }
  // The machine file's name, as it was opened.
  const std::string& path() const { return path_; }

  // The process id of the program holding the machine, if one does.
  std::optional<int> holder() const;

  // Whether a monitor is showing this machine.
  bool has_monitor() const;

  // Announces a monitor on this machine for as long as this open file lives: in this process, or
  // in a child that inherits the returned descriptor. Any number of monitors may be announced.
  int announce_monitor();

  // Powers the machine on afresh (text mode, cleared, no keys); throws MachineError while a
  // program holds it.
  void reset();

  // Queues keystrokes for the holder, waiting while the buffer is full; throws MachineError when
  // it stays full for timeout_ms, or at once when no program holds the machine to empty it. Safe
  // against any number of writers at once.
  void queue_keys(std::span<const Keystroke> keys, int timeout_ms = 10'000);

  // Empties the keyboard buffer, leaving the rest of the machine as it is.
  void clear_keys();

  // Wipes the keys read from the buffer, unless a writer is at it (which wipes them itself);
  // whether it did.
  bool wipe_taken_keys();

 private:
  std::string path_;
  int fd_ = -1;
  MachineState* state_ = nullptr;
  bool holds_ = false;
};

}  // namespace pc
