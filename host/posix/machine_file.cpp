// machine_file.cpp -- the machine file: made private and whole, checked, mapped, held and shared.
#include "host/posix/machine_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "host/posix/clock.h"
#include "host/posix/files.h"
#include "host/posix/messages.h"
#include "pc/bios.h"
#include "pc/keyboard.h"
#include "pc/pause.h"

namespace pc {

namespace {

// Bytes of the file that stand for locks: one program holds the machine, one writer at a time
// queues keys, and each monitor shares a read lock. Open-file-description locks die with their
// process, however it dies.
constexpr off_t kHolderLockByte = 0;
constexpr off_t kKeyboardLockByte = 1;
constexpr off_t kMonitorLockByte = 2;

using posix::directory_of;
using posix::errno_text;

// A lock of the given type on one byte of the file.
struct flock byte_lock(short type, off_t byte) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return lock;
}

bool take_lock(int fd, off_t byte, bool wait, short type = F_WRLCK) {
  struct flock lock = byte_lock(type, byte);
  while (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Whether another open file holds a lock on the byte.
bool locked_elsewhere(int fd, off_t byte) {
  struct flock probe = byte_lock(F_WRLCK, byte);
  return fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

void drop_lock(int fd, off_t byte) {
  struct flock lock = byte_lock(F_UNLCK, byte);
  fcntl(fd, F_OFD_SETLK, &lock);
}

// Writes a freshly powered-on machine into a new file beside path, allocated whole, and returns
// the new file's name.
std::string make_fresh_machine(const std::string& path) {
  std::string temporary = directory_of(path) + "/.vga-machine-XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) throw MachineError("cannot create a machine beside " + path + ": " + errno_text());
  auto fail = [&](const std::string& what) {
    int saved = errno;
    close(fd);
    unlink(temporary.c_str());
    errno = saved;
    throw MachineError(what + " " + path + ": " + errno_text());
  };
  if (fchmod(fd, 0600) != 0) fail("cannot make private the machine");
  // Allocated now, so that a full disk is an error here and never a fault in a running program.
  if (int e = posix_fallocate(fd, 0, sizeof(MachineState)); e != 0) {
    errno = e;
    fail("no room for the machine");
  }
  auto fresh = std::make_unique<MachineState>();
  power_on(*fresh);
  const char* bytes = reinterpret_cast<const char*>(fresh.get());
  for (size_t done = 0; done < sizeof(MachineState);) {
    ssize_t n = pwrite(fd, bytes + done, sizeof(MachineState) - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("cannot write the machine");
    done += size_t(n);
  }
  close(fd);
  return temporary;
}

enum class Found { machine, replaceable, foreign };

// A machine of this version; or one that may be replaced: an old or damaged machine (it starts
// with the magic) or an empty file, which holds nothing to lose; or some other file, never ours
// to replace.
Found examine(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return Found::foreign;
  if (st.st_size == 0) return Found::replaceable;
  MachineState header{};
  constexpr size_t kHeaderBytes = offsetof(MachineState, holder_pid);
  ssize_t got = pread(fd, &header, kHeaderBytes, 0);
  if (got < ssize_t(sizeof header.magic) ||
      std::memcmp(header.magic, kMachineMagic, sizeof header.magic) != 0)
    return Found::foreign;
  bool current = st.st_size == off_t(sizeof(MachineState)) && got == ssize_t(kHeaderBytes) &&
                 header.version == kMachineVersion && header.size == sizeof(MachineState);
  return current ? Found::machine : Found::replaceable;
}

// Refuses a file that is not this user's alone to write; one that others may read is made
// private by whoever opens it to write, as what is typed at a program passes through it.
void check_private(int fd, const std::string& path, bool writer) {
  struct stat st {};
  if (fstat(fd, &st) != 0) throw MachineError("cannot examine " + path + ": " + errno_text());
  if (!S_ISREG(st.st_mode)) throw MachineError(path + " is not a regular file; refusing it");
  if (st.st_uid != geteuid()) throw MachineError(path + " belongs to another user; refusing it");
  if (st.st_mode & (S_IWGRP | S_IWOTH))
    throw MachineError(path + " may be written by other users; refusing it");
  if (writer && (st.st_mode & 077) != 0 && fchmod(fd, 0600) != 0)
    throw MachineError("cannot make private the machine " + path + ": " + errno_text());
}

bool same_file(int fd, const std::string& path) {
  struct stat open_file {
  }, named{};
  return fstat(fd, &open_file) == 0 && lstat(path.c_str(), &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

int holder_recorded_in(int fd) {
  int32_t holder = 0;
  if (pread(fd, &holder, sizeof holder, offsetof(MachineState, holder_pid)) != sizeof holder)
    return 0;
  return holder;
}

// The process holding the machine, as it records itself just after it takes the lock (and
// unrecords just before it lets go): a moment's wait for it while none is recorded; 0 once the
// machine is let go.
int holder_named_in(int fd) {
  int holder = holder_recorded_in(fd);
  for (int i = 0; i < 100 && holder == 0 && locked_elsewhere(fd, kHolderLockByte); ++i) {
    posix::sleep_until_monotonic(posix::monotonic_ns() + 1'000'000);
    holder = holder_recorded_in(fd);
  }
  return holder;
}

// Takes the holder lock; else names the holder to refused(), which throws. A holder that lets
// go meanwhile is tried again.
template <typename Refusal>
void take_holder_lock(int fd, const std::string& path, Refusal refused) {
  for (int attempt = 0;; ++attempt) {
    if (take_lock(fd, kHolderLockByte, false)) return;
    if (errno != EAGAIN && errno != EACCES)
      throw MachineError("cannot lock " + path + ": " + errno_text());
    int holder = holder_named_in(fd);
    if (holder != 0 || attempt == 100) refused(holder);
  }
}

// Replaces the damaged machine open on fd. Its holder lock serialises replacers, and a program
// that holds it keeps it: a damaged machine in use is refused, never swapped under its program.
// False when someone else is at it: open the path again and see.
bool replace_damaged(int fd, const std::string& path) {
  if (!take_lock(fd, kHolderLockByte, false)) {
    if (errno != EAGAIN && errno != EACCES)
      throw MachineError("cannot lock " + path + ": " + errno_text());
    return false;
  }
  if (!same_file(fd, path)) return false;  // replaced while we looked
  std::string fresh = make_fresh_machine(path);
  if (rename(fresh.c_str(), path.c_str()) != 0) {
    int saved = errno;
    unlink(fresh.c_str());
    errno = saved;
    throw MachineError("cannot replace " + path + ": " + errno_text());
  }
  std::fprintf(stderr, "%s: %s was not a machine of this version; replaced it\n",
               program_invocation_short_name, path.c_str());
  return true;
}

// The machine's file, open; or -1 where a look finds none.
int open_machine(const std::string& path, MachineFile::Use use) {
  const bool may_make = use != MachineFile::Use::look;
  // Each turn either opens a good machine, makes a missing one, replaces a damaged one, or finds
  // another process doing one of those; a damaged machine held all along is given up on.
  for (int attempt = 0; attempt < 200; ++attempt) {
    int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      bool replaced = false;
      try {
        check_private(fd, path, may_make);
        Found found = examine(fd);
        if (found == Found::machine) return fd;
        if (found == Found::foreign)
          throw MachineError(path +
                             " is not a machine file; refusing to replace it (is "
                             "VGA_MACHINE naming another file?)");
        if (!may_make)
          throw MachineError(path +
                             " is not a machine of this version; a program or vga reset replaces "
                             "it");
        replaced = replace_damaged(fd, path);
        if (!replaced && attempt == 199)
          throw MachineError(path + " is damaged and in use by process " +
                             std::to_string(holder_named_in(fd)));
      } catch (...) {
        close(fd);
        throw;
      }
      close(fd);
      if (!replaced)
        posix::sleep_until_monotonic(posix::monotonic_ns() + 5'000'000);  // someone else is at it
      continue;
    }
    if (errno == ELOOP) throw MachineError(path + " is a symbolic link; refusing it");
    if (errno != ENOENT) throw MachineError("cannot open " + path + ": " + errno_text());
    if (!may_make) return -1;
    // link() never replaces: if another process made the machine first, we open theirs.
    std::string fresh = make_fresh_machine(path);
    int linked = link(fresh.c_str(), path.c_str());
    int link_errno = errno;
    unlink(fresh.c_str());
    if (linked != 0 && link_errno != EEXIST) {
      errno = link_errno;
      throw MachineError("cannot create " + path + ": " + errno_text());
    }
  }
  throw MachineError("cannot settle on a machine at " + path);
}

// A process started with standard input, output or error closed would have the machine file
// there, and a message printed to it would land in the machine.
void keep_standard_streams_open() {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDWR) != fd) return;
}

std::string fallback_directory() { return "/tmp/vga-" + std::to_string(geteuid()); }

// The private directory under /tmp, made when missing where make; false when it is missing.
// Anyone may make it first in /tmp: one not this user's alone is refused, as it could hold or
// swap the machine under us.
bool use_private_directory(const std::string& dir, bool make) {
  if (make && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw MachineError("cannot create " + dir + ": " + errno_text());
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT && !make) return false;
    throw MachineError("cannot examine " + dir + ": " + errno_text());
  }
  const std::string elsewhere =
      "set VGA_MACHINE to a file of your own (or XDG_RUNTIME_DIR to a private directory)";
  if (st.st_uid != geteuid())
    throw MachineError(dir +
                       " belongs to another user, so no machine of yours can be kept there; " +
                       elsewhere + ", or have the directory removed");
  if (!S_ISDIR(st.st_mode) || (st.st_mode & 077) != 0)
    throw MachineError(dir + " is not a directory that only you may use; remove it, or " +
                       elsewhere);
  return true;
}

// A runtime directory of this user's alone that we may write. After su, or from a session that
// has ended, XDG_RUNTIME_DIR names one that is gone or another user's.
bool usable_runtime_directory(const char* dir) {
  struct stat st {};
  return stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && access(dir, W_OK | X_OK) == 0;
}

// A machine file emptied or cut short while mapped faults whoever touches what is gone. The fault
// ends the process with a line saying so, ready beforehand for each mapping, as a signal handler
// may do no more than write it.
struct Mapped {
  std::atomic<uintptr_t> begin{0};
  char line[1024];
  size_t length = 0;
};
Mapped mapped[8];
std::mutex mapped_mutex;
struct sigaction before_faults;

void on_bus_fault(int signal_number, siginfo_t* info, void*) {
  auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (Mapped& m : mapped) {
    uintptr_t begin = m.begin.load(std::memory_order_acquire);
    if (info->si_code > 0 && begin != 0 && at - begin < sizeof(MachineState)) {
      ssize_t written = write(STDERR_FILENO, m.line, m.length);
      (void)written;
      _exit(1);
    }
  }
  // Not a machine's: a fault comes again, to whoever had it before; a signal sent is sent again.
  sigaction(SIGBUS, &before_faults, nullptr);
  if (info->si_code <= 0) raise(signal_number);
}

void watch_mapping(const MachineState* state, const std::string& path) {
  std::lock_guard lock(mapped_mutex);
  static bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = on_bus_fault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGBUS, &action, &before_faults) == 0;
  }();
  if (!installed) return;
  for (Mapped& m : mapped) {
    if (m.begin.load(std::memory_order_relaxed) != 0) continue;
    int n = std::snprintf(m.line, sizeof m.line,
                          "%s: the machine file %s was emptied or cut short while in use; "
                          "ending\n",
                          program_invocation_short_name, path.c_str());
    m.length = std::min(size_t(n > 0 ? n : 0), sizeof m.line - 1);
    m.begin.store(reinterpret_cast<uintptr_t>(state), std::memory_order_release);
    return;
  }
}

void unwatch_mapping(const MachineState* state) {
  std::lock_guard lock(mapped_mutex);
  for (Mapped& m : mapped)
    if (m.begin.load(std::memory_order_relaxed) == reinterpret_cast<uintptr_t>(state))
      m.begin.store(0, std::memory_order_release);
}

}  // namespace

std::string machine_path() {
  if (const char* path = std::getenv("VGA_MACHINE"); path && *path) return path;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime && *runtime && usable_runtime_directory(runtime))
    return std::string(runtime) + "/vga-machine";
  return fallback_directory() + "/machine";
}

MachineFile::MachineFile(const std::string& path, Use use) : path_(path) {
  keep_standard_streams_open();
  bool usable = true;
  if (directory_of(path) == fallback_directory()) {
    try {
      usable = use_private_directory(fallback_directory(), use != Use::look);
    } catch (const MachineError& e) {
      if (use != Use::look) throw;
      // No machine of ours can be there, as where there is none.
      std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, e.what());
      usable = false;
    }
  }
  fd_ = usable ? open_machine(path, use) : -1;
  if (fd_ < 0) {
    // Nothing to look at yet: a machine as it powers on, in memory, with no file made for it.
    void* map = mmap(nullptr, sizeof(MachineState), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) throw MachineError("no memory for a machine: " + errno_text());
    state_ = static_cast<MachineState*>(map);
    power_on(*state_);
    return;
  }
  if (use == Use::hold) {
    try {
      take_holder_lock(fd_, path, [](int holder) {
        throw MachineError("the machine is in use by process " + std::to_string(holder));
      });
    } catch (...) {
      close(fd_);
      throw;
    }
    // Recorded at once, so that a program refused from now on names this one.
    int32_t pid = getpid();
    pwrite(fd_, &pid, sizeof pid, offsetof(MachineState, holder_pid));
    holds_ = true;
    // A machine restored from a copy may be sparse: allocate it now, not at a fault mid-run.
    if (int e = posix_fallocate(fd_, 0, sizeof(MachineState)); e != 0) {
      close(fd_);
      errno = e;
      throw MachineError("no room for the machine " + path + ": " + errno_text());
    }
  }
  void* map = mmap(nullptr, sizeof(MachineState), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (map == MAP_FAILED) {
    close(fd_);
    throw MachineError("cannot map " + path + ": " + errno_text());
  }
  state_ = static_cast<MachineState*>(map);
  watch_mapping(state_, path);
  if (use == Use::hold) {
    repair_keyboard(state_->keyboard);
    // Nobody pauses a machine that nobody holds: a pause here is one a holder died in.
    resume(*state_);
  }
}

MachineFile::~MachineFile() {
  if (holds_) {
    wipe_taken_keys();  // what the program read, as it lets go
    std::atomic_ref(state_->holder_pid).store(0);
  }
  if (fd_ >= 0) unwatch_mapping(state_);
  munmap(state_, sizeof(MachineState));
  if (fd_ >= 0) close(fd_);
}

std::optional<int> MachineFile::holder() const {
  if (!locked_elsewhere(fd_, kHolderLockByte)) return std::nullopt;
  return holder_named_in(fd_);
}

bool MachineFile::has_monitor() const { return locked_elsewhere(fd_, kMonitorLockByte); }

int MachineFile::announce_monitor() {
  // A read lock never waits on another: only a writer could hold this byte against it.
  if (!take_lock(fd_, kMonitorLockByte, false, F_RDLCK))
    throw MachineError("cannot announce a monitor on " + path_ + ": " + errno_text());
  return fd_;
}

void MachineFile::reset() {
  take_holder_lock(fd_, path_, [](int holder) {
    throw MachineError("the machine is in use by process " + std::to_string(holder) +
                       "; end it first");
  });
  std::atomic_ref(state_->holder_pid).store(getpid());  // as a program's would be
  take_lock(fd_, kKeyboardLockByte, true);              // no writer is half way through a key
  power_on(*state_);
  drop_lock(fd_, kKeyboardLockByte);
  std::atomic_ref(state_->holder_pid).store(0);
  drop_lock(fd_, kHolderLockByte);
}

void MachineFile::queue_keys(std::span<const Keystroke> keys, int timeout_ms) {
  const int64_t give_up = posix::monotonic_ns() + int64_t(timeout_ms) * 1'000'000;
  size_t next = 0;
  while (next < keys.size()) {
    if (!take_lock(fd_, kKeyboardLockByte, true))
      throw MachineError("cannot lock the keyboard of " + path_ + ": " + errno_text());
    repair_keyboard(state_->keyboard);
    pc::wipe_taken_keys(state_->keyboard);
    while (next < keys.size() && push_key(state_->keyboard, keys[next])) ++next;
    drop_lock(fd_, kKeyboardLockByte);
    if (next == keys.size()) break;
    std::string left = std::to_string(keys.size() - next) + " of " + std::to_string(keys.size()) +
                       " keys were not queued";
    if (!holder())
      throw MachineError("the keyboard buffer is full and no program is reading it; " + left +
                         " (vga key --clear empties it)");
    if (posix::monotonic_ns() > give_up)
      throw MachineError("the keyboard buffer stayed full; " + left);
    posix::sleep_until_monotonic(posix::monotonic_ns() + 1'000'000);
  }
}

bool MachineFile::wipe_taken_keys() {
  if (!take_lock(fd_, kKeyboardLockByte, false)) return false;
  pc::wipe_taken_keys(state_->keyboard);
  drop_lock(fd_, kKeyboardLockByte);
  return true;
}

void MachineFile::clear_keys() {
  if (!take_lock(fd_, kKeyboardLockByte, true))
    throw MachineError("cannot lock the keyboard of " + path_ + ": " + errno_text());
  repair_keyboard(state_->keyboard);
  pc::clear_keys(state_->keyboard);
  drop_lock(fd_, kKeyboardLockByte);
}

}  // namespace pc
