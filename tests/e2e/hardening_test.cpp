// Hostile machine files, killed holders, signals and many keyboard writers at once.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "host/posix/machine_file.h"

namespace {

using e2e::Scratch;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The temporary stream is closed at the end of its statement, so the bytes are in the file before
// the chmod and before any command looks at it. Whatever the file held before is gone, as trunc
// empties it first.
void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  chmod(path.c_str(), 0600);
}

// Reads the file as raw bytes for whole comparisons. A file that cannot be opened gives an empty
// string too, so this alone cannot tell a missing machine from an empty one.
std::string machine_bytes(const Scratch& scratch) {
  std::ifstream in(scratch.machine(), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The damage is made from a real machine's bytes, so each case other than the empty one still
// begins with the right first eight bytes. That is what separates these, which reset may replace,
// from the files of the next test, which nothing may replace.
TEST(HostileMachine, OldOrDamagedMachineIsReplacedByWhatMakesOneAndOnlyLookedAtByAQuery) {
  Scratch fresh;
  ASSERT_EQ(fresh.vga({"reset"}).status, 0);
  const std::string good = machine_bytes(fresh);
  std::string other_version = good;
  // One byte changes and the size and the first eight bytes stay right, so the version field alone
  // has to give the file away.
  other_version[offsetof(pc::MachineState, version)] = 99;
  struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"truncated", good.substr(0, good.size() / 2)},
      {"too long", good + "xyz"},
      {"another version", other_version},
      {"only the magic", good.substr(0, 8)},
  };
  for (const auto& c : cases) {
    Scratch scratch;
    write_file(scratch.machine(), c.bytes);
    const std::vector<std::vector<std::string>> queries = {
        {"status"}, {"shot", scratch.dir() + "/shot.png"}, {"pause"}, {"resume"}, {"step"}};
    for (const auto& query : queries) {
      e2e::Result r = scratch.vga(query);
      EXPECT_EQ(r.status, 1) << c.what << ": " << query[0];
      EXPECT_EQ(r.err, "vga " + query[0] + ": " + scratch.machine() +
                           " is not a machine of this version; a program or vga reset replaces "
                           "it\n")
          << c.what;
      // Compared after each query and not once at the end, so a failure names the query that
      // wrote.
      EXPECT_EQ(machine_bytes(scratch), c.bytes) << c.what << ": " << query[0] << " wrote nothing";
    }
    e2e::Result r = scratch.vga({"reset"});
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.err, "vga reset: " + scratch.machine() +
                         " was not a machine of this version; replaced it\n")
        << c.what;
    EXPECT_EQ(machine_bytes(scratch).size(), good.size()) << c.what;
    e2e::Result status = scratch.vga({"status"});
    EXPECT_TRUE(contains(status.out, "mode: 03h")) << c.what;
    EXPECT_EQ(status.err, "") << c.what << ": replaced once, good from then on";
  }
}

// A VGA_MACHINE that names someone's file is a mistake to say, never a machine to make there.
TEST(HostileMachine, FileThatIsNotAMachineIsRefusedByEveryCommandAndProgramAndKept) {
  Scratch fresh;
  ASSERT_EQ(fresh.vga({"reset"}).status, 0);
  const std::string good = machine_bytes(fresh);
  const std::string notes = "my notes, not a machine";
  // Same length as a good machine and the same from the ninth byte on: only the first eight bytes
  // can cause the refusal.
  const std::string other_magic = "XXXXXXXX" + good.substr(8);
  for (const std::string& bytes : {notes, other_magic}) {
    Scratch scratch;
    write_file(scratch.machine(), bytes);
    const std::string refusal = scratch.machine() +
                                " is not a machine file; refusing to replace it (is VGA_MACHINE "
                                "naming another file?)\n";
    const std::vector<std::vector<std::string>> commands = {
        {"status"},
        {"shot", scratch.dir() + "/shot.png"},
        {"key", "a"},
        {"reset"},
        {"record", scratch.dir() + "/out.gif", "--", e2e::program("hello")}};
    // The message is compared whole, with the command's own name in front, so key, reset and
    // record must refuse in the same words as the commands that only look.
    for (const auto& command : commands) {
      e2e::Result r = scratch.vga(command);
      EXPECT_EQ(r.status, 1) << command[0];
      EXPECT_EQ(r.err, "vga " + command[0] + ": " + refusal) << command[0];
    }
    e2e::Result program =
        e2e::run(e2e::program("banner"), {{}, scratch.environment(), VGA_BIN_DIR, true});
    EXPECT_EQ(program.status, 1);
    EXPECT_TRUE(contains(program.err, "is not a machine file")) << program.err;
    // One comparison after all the commands and banner is enough: a write by any of them would
    // show here.
    EXPECT_EQ(machine_bytes(scratch), bytes);
    EXPECT_FALSE(std::filesystem::exists(scratch.dir() + "/shot.png"));
  }
}

TEST(HostileMachine, MissingMachineIsLookedAtAsFreshWithoutMakingIt) {
  Scratch scratch;
  e2e::Result status = scratch.vga({"status"});
  EXPECT_EQ(status.status, 0);
  EXPECT_TRUE(contains(status.out, "mode: 03h")) << status.out;
  EXPECT_EQ(scratch.vga({"shot", scratch.dir() + "/shot.png"}).status, 0);
  // This has to stand between the queries and the key: queueing a key is what makes the file.
  EXPECT_FALSE(std::filesystem::exists(scratch.machine()));
  EXPECT_EQ(scratch.vga({"key", "a"}).status, 0);  // waits there for the next program
  EXPECT_TRUE(contains(scratch.vga({"status"}).out, "keys waiting: 1"));
}

// Root could open the file whatever its owner and mode, so the refusal has to come from comparing
// owners, not from a failed open.
TEST(HostileMachine, FileOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  Scratch scratch;
  ASSERT_EQ(scratch.vga({"reset"}).status, 0);
  ASSERT_EQ(chown(scratch.machine().c_str(), 65534, 65534), 0);
  e2e::Result r = e2e::run(e2e::program("banner"), {{}, scratch.environment(), VGA_BIN_DIR, true});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "belongs to another user")) << r.err;
}

// The shell ignores XFSZ, and an ignored signal stays ignored across exec, so going over the limit
// comes back to vga as an error instead of killing it. In sh -c the first argument after the
// script is $0, here the path of vga.
TEST(HostileMachine, NoRoomForANewMachineIsAnErrorAtStart) {
  Scratch scratch;
  // A file size limit stands in for a full disk: the machine is allocated whole when it is made.
  e2e::Result r = e2e::run(
      "/bin/sh", {{"-c", "trap '' XFSZ; ulimit -f 64; exec \"$0\" reset", e2e::program("vga")},
                  {{"VGA_MACHINE", scratch.machine()}},
                  "",
                  true});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "no room for the machine")) << r.err;
  struct stat st {};
  EXPECT_NE(stat(scratch.machine().c_str(), &st), 0) << "no half-made machine is left";
}

TEST(HostileMachine, HolderKilledMidCopyLeavesAMachineThatIsUsedAsItStands) {
  Scratch scratch;
  ASSERT_EQ(scratch.vga({"reset"}).status, 0);
  {
    // The braces close this MachineFile before any command runs, so the test itself is not a user
    // of the machine while shot and banner are tried on it.
    pc::MachineFile machine(scratch.machine(), pc::MachineFile::Use::make);
    machine.state().published_sequence = 7;  // odd: a viewer's copy was being rewritten
  }
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(scratch.vga({"shot", scratch.dir() + "/shot.png"}).status, 0);
  // Nobody is left to make the sequence even again, so a viewer that waited for that without limit
  // would hang here. The two seconds bound its patience.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  e2e::Result run =
      e2e::run(e2e::program("banner"), {{}, scratch.environment(), VGA_BIN_DIR, true});
  ASSERT_EQ(run.status, 0);
  auto frames = e2e::read_frames(scratch.frames());
  ASSERT_FALSE(frames.empty());
  ASSERT_EQ(scratch.vga({"shot", scratch.dir() + "/after.png"}).status, 0);
  e2e::Png shot = e2e::read_png(scratch.dir() + "/after.png");
  // The picture taken after the run must be banner's last frame, which shows that publishing goes
  // on properly from the odd number left behind.
  EXPECT_TRUE(std::equal(shot.pixels.begin(), shot.pixels.end(), frames.back().pixels.begin()));
}

// Starts the key reader holding the machine, waiting for n keys; returns its pid once it holds.
pid_t start_reader(const Scratch& scratch, int n, const std::string& out) {
  // The child replaces itself with keyreader. Its input is /dev/null so that it cannot take keys
  // from the terminal the tests run on, and _exit after a failed exec keeps the copy of the test
  // program from running on or flushing the parent's buffered output a second time.
  pid_t pid = fork();
  if (pid == 0) {
    freopen(out.c_str(), "w", stdout);
    freopen("/dev/null", "r", stdin);
    setenv("VGA_MACHINE", scratch.machine().c_str(), 1);
    setenv("VGA_MONITOR", "off", 1);
    execl(e2e::program("keyreader").c_str(), "keyreader", std::to_string(n).c_str(), nullptr);
    _exit(127);
  }
  // Up to 500 looks with 10 ms between them, so at least five seconds before giving up. The pid is
  // returned even then, and it is the caller's assertions that fail.
  for (int i = 0; i < 500; ++i) {
    if (contains(scratch.vga({"status"}).out, "held by: process " + std::to_string(pid))) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pid;
}

TEST(HostileMachine, DamagedMachineInUseIsRefusedNotSwappedUnderItsProgram) {
  Scratch scratch;
  ASSERT_EQ(scratch.vga({"reset"}).status, 0);
  pid_t reader = start_reader(scratch, 1, scratch.dir() + "/keys.txt");
  {
    // Opening with in and out together leaves the contents in place; out alone would empty the
    // file under the running reader. The byte goes into the same file the reader holds, 0x63 being
    // the 99 used for another version above.
    std::fstream file(scratch.machine(), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(offsetof(pc::MachineState, version));
    file.write("\x63", 1);  // another version, under the running program
  }
  e2e::Result reset = scratch.vga({"reset"});
  EXPECT_EQ(reset.status, 1);
  EXPECT_TRUE(contains(reset.err, "in use by process " + std::to_string(reader))) << reset.err;
  e2e::Result second = e2e::run(e2e::program("banner"), {{}, scratch.environment(), VGA_BIN_DIR});
  EXPECT_EQ(second.status, 1) << "a second program must not get a machine of its own";
  // The reader waits for a key that nobody sends, so a signal must end it. It is reaped before the
  // reset, so the machine is surely let go by then.
  kill(reader, SIGTERM);
  waitpid(reader, nullptr, 0);
  EXPECT_EQ(scratch.vga({"reset"}).status, 0);  // let go, the damaged machine is replaced
}

TEST(HostileMachine, ImpossibleKeyboardCountersAreEmptiedNotJammed) {
  Scratch scratch;
  ASSERT_EQ(scratch.vga({"reset"}).status, 0);
  {
    pc::MachineFile machine(scratch.machine(), pc::MachineFile::Use::make);
    machine.state().keyboard.written = 0;
    // With read one ahead of written, the unsigned difference 0 - 1 wraps to the largest value
    // there is, far more than a keyboard buffer could hold.
    machine.state().keyboard.read = 1;  // four thousand million keys waiting
  }
  EXPECT_TRUE(contains(scratch.vga({"status"}).out, "keys waiting: 0"));
  ASSERT_EQ(scratch.vga({"key", "a"}).status, 0);
  e2e::Result reader =
      e2e::run(e2e::program("keyreader"),
               {{"1"}, {{"VGA_MACHINE", scratch.machine()}, {"VGA_MONITOR", "off"}}, "", true});
  EXPECT_EQ(reader.status, 0);
  EXPECT_EQ(reader.out, "97\n");  // the key queued after, and nothing of the phantom ones
}

// With descriptors 1 and 2 closed, the next files opened get those numbers, as the lowest free one
// is handed out first. If the machine file got one of them, a message printed to standard output
// or error would land in the machine.
TEST(HostileMachine, ClosedStandardStreamsNeverLeadAMessageIntoTheMachine) {
  Scratch scratch;
  ASSERT_EQ(scratch.vga({"reset"}).status, 0);
  // In a directory without pictures, banner prints its message and ends.
  e2e::Result r = e2e::run("/bin/sh", {{"-c", "exec \"$0\" >&- 2>&-", e2e::program("banner")},
                                       scratch.environment(),
                                       scratch.dir(),
                                       true});
  EXPECT_EQ(r.status, 1);
  e2e::Result status = scratch.vga({"status"});
  // A status with nothing on its error output means that the file is still recognised as a
  // machine; the mode below shows that it is still the fresh one.
  EXPECT_EQ(status.err, "") << "the machine file was written into";
  EXPECT_TRUE(contains(status.out, "mode: 03h"));
}

// Opening a pipe for writing waits for a reader, so head runs in the background. It leaves after
// 1000 bytes, less than the 64000 pixels of one frame, and later writes find no reader. Exit
// status 0 shows that banner neither died of SIGPIPE nor took the failed write as its own failure.
TEST(HostileMachine, FramesFileThatIsAClosedPipeStopsTheRecordingNotTheProgram) {
  Scratch scratch;
  std::string fifo = scratch.dir() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto env = scratch.environment();
  env["VGA_FRAMES"] = fifo;
  e2e::Result r = e2e::run("/bin/sh", {{"-c", "head -c 1000 \"$1\" >/dev/null & exec \"$0\"",
                                        e2e::program("banner"), fifo},
                                       env,
                                       VGA_BIN_DIR,
                                       true});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.err, "no more frames are recorded")) << r.err;
}

// banner on a terminal of its own, drawn on it or with the terminal as its keyboard only, and
// what it writes there.
class BannerOnATerminal {
 public:
  // forkpty gives the child the new terminal as its controlling terminal and as its standard
  // streams. The display variables are removed so that no desktop window can take the place of the
  // terminal, and the core limit of 0 keeps the deliberate faults from leaving core files.
  BannerOnATerminal(const Scratch& scratch, bool drawn) {
    winsize size{62, 170, 0, 0};
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      setenv("VGA_MACHINE", scratch.machine().c_str(), 1);
      setenv("VGA_MONITOR", drawn ? "on" : "off", 1);
      setenv("VGA_FRAMES", scratch.frames().c_str(), 1);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      // Under AddressSanitizer the faults are its own to report; here they are the program's.
      const char* asan = std::getenv("ASAN_OPTIONS");
      // Added after any options already set, since the later setting of a flag is the one that
      // counts.
      std::string faults = std::string(asan ? asan : "") +
                           ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0";
      setenv("ASAN_OPTIONS", faults.c_str(), 1);
      chdir(VGA_BIN_DIR);
      execl(e2e::program("banner").c_str(), "banner", nullptr);
      _exit(127);
    }
    // Reads all the time, not just when a test asks: once the terminal's buffer was full, banner
    // would block in its writes. The lock is taken only to append, never during the read, so out()
    // does not wait for banner to write.
    reader_ = std::thread([this] {
      char buffer[65536];
      for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0;) {
        std::lock_guard lock(mutex_);
        out_.append(buffer, size_t(n));
      }
    });
  }
  ~BannerOnATerminal() {
    // waitpid gives 0 only while the child still runs. After wait() has reaped it the call fails
    // instead, so no signal goes to a pid that may belong to another process by now. The kill must
    // come before the join, or the reader's read might never end.
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    reader_.join();  // the terminal's other side is gone: its reads end
    close(master_);
  }

  pid_t pid() const { return pid_; }
  int master() const { return master_; }
  // The terminal's settings once they come true, polled: the program switches them after it
  // holds the machine.
  bool settles(const std::function<bool(const termios&)>& condition) const {
    // Asking on the master side reports the settings that the program changes on its own side, as
    // the two ends share them.
    return e2e::eventually([&] {
      termios now{};
      return tcgetattr(master_, &now) == 0 && condition(now);
    });
  }
  // Returns a copy made under the lock, because the reader thread may still be appending.
  std::string out() {
    std::lock_guard lock(mutex_);
    return out_;
  }
  // Reaps the child, so it is called once for each banner; the destructor then finds nothing to
  // kill.
  int wait() {
    int wstatus = 0;
    waitpid(pid_, &wstatus, 0);
    return wstatus;
  }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  // Started in the constructor's body, when mutex_ and out_ already exist although they are
  // declared below it.
  std::thread reader_;
  std::mutex mutex_;
  std::string out_;
};

// raw wants both flags off and cooked wants both on. A terminal with only one of them restored is
// neither, so a half-done restore fails the test.
bool raw(const termios& t) { return !(t.c_lflag & (ECHO | ICANON)); }
bool cooked(const termios& t) { return (t.c_lflag & ECHO) && (t.c_lflag & ICANON); }

TEST(Signals, EndingSignalsAndFaultsGiveTheTerminalBackWholeAndReleaseTheMachine) {
  struct Case {
    int signal_number;
    bool drawn;
    bool truncate = false;  // the fault comes of the machine file cut short under the program
  } cases[] = {
      {SIGINT, false},  {SIGTERM, true},      {SIGHUP, true},
      {SIGQUIT, false}, {SIGSEGV, true},      {SIGFPE, false},
      {SIGILL, true},   {SIGBUS, true, true}, {SIGBUS, false, true},
  };
  for (Case c : cases) {
    std::string what = std::string(strsignal(c.signal_number)) + (c.drawn ? ", drawn" : "");
    Scratch scratch;
    BannerOnATerminal banner(scratch, c.drawn);
    ASSERT_TRUE(banner.settles(raw)) << what;
    // Waits for the upper half block, a character of the picture itself: only once drawing has
    // begun is there a cursor and a colour to put back.
    if (c.drawn) {
      ASSERT_TRUE(e2e::eventually([&] { return contains(banner.out(), "\u2580"); })) << what;
    }
    // Touching a mapped page that lies wholly past the end of its file raises SIGBUS, so cutting
    // the file to nothing makes the program fault by itself, with no signal sent.
    if (c.truncate)
      ASSERT_EQ(truncate(scratch.machine().c_str(), 0), 0);
    else
      kill(banner.pid(), c.signal_number);
    int wstatus = banner.wait();
    // A machine cut short ends the program with a line saying so.
    const std::string said = c.truncate ? "banner: the machine file " + scratch.machine() +
                                              " was emptied or cut short while in use; ending\r\n"
                                        : "";
    if (c.truncate) {
      EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 1) << what << ": " << wstatus;
      EXPECT_TRUE(e2e::eventually([&] { return banner.out().ends_with(said); })) << what;
    } else {
      // The parent must see the signal itself and not an exit code, so a handler has to restore
      // the default action and raise the signal again once the terminal is put back, as
      // restore_and_reraise does.
      EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == c.signal_number)
          << what << ": " << wstatus;
    }
    termios after{};
    ASSERT_EQ(tcgetattr(banner.master(), &after), 0);
    EXPECT_TRUE(cooked(after)) << what;
    if (c.drawn) {
      // Colours reset, the cursor shown on the line below the picture, nothing after.
      EXPECT_TRUE(e2e::eventually([&] {
        // Colours off, then the cursor to row 60, and the line feed takes it to row 61, which the
        // 62-row terminal still has. Polled because the reader thread may collect the last bytes
        // after the child has been reaped.
        return banner.out().ends_with("\x1b[0m\x1b[60;1H\r\n\x1b[?25h" + said);
      })) << what;
    }
    // A file cut to nothing is no machine any more, and status would refuse it, as in the empty
    // case of the first test.
    if (!c.truncate) {
      EXPECT_TRUE(contains(scratch.vga({"status"}).out, "held by: nobody")) << what;
    }
  }
}

TEST(Signals, KeyTypedAtTheTerminalEndsBanner) {
  for (bool drawn : {false, true}) {
    Scratch scratch;
    BannerOnATerminal banner(scratch, drawn);
    ASSERT_TRUE(banner.settles(raw));
    // A key typed during the picture loads would only stop a picture: wait for the first frame.
    ASSERT_TRUE(e2e::eventually([&] {
      std::error_code error;
      // The overload with an error code does not throw while the frames file is still missing, so
      // the poll simply goes on.
      auto size = std::filesystem::file_size(scratch.frames(), error);
      return !error && size > 0;
    }));
    // What is written to the master arrives at the program as if typed at the terminal.
    ASSERT_EQ(write(banner.master(), "x", 1), 1);
    int wstatus = banner.wait();
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << drawn;
    auto frames = e2e::read_frames(scratch.frames());
    EXPECT_FALSE(frames.empty());
    EXPECT_LT(frames.size(), 2000u) << "the key ended it, not the last frame";
    termios after{};
    ASSERT_EQ(tcgetattr(banner.master(), &after), 0);
    EXPECT_TRUE(cooked(after)) << drawn;
  }
}

TEST(Keyboard, FourWritersAtOnceLoseNoKeyAndNoneIsReadTwice) {
  Scratch scratch;
  // The highest byte is 1 + 3 * 60 + 59 = 240, so four writers with 60 values each fit in one byte
  // without overlapping. A fifth would not.
  constexpr int kWriters = 4, kKeys = 10'000, kCycle = 60;
  // Writer w queues 1 + w * 60 + i % 60 for i = 0, 1, ...: its keys say whose they are and
  // where they stand in its sequence (0 is left out: it cannot be an argument).
  std::vector<pid_t> writers;
  pid_t reader = -1;
  ASSERT_EQ(scratch.vga({"reset"}).status, 0);
  const std::string keys_path = scratch.dir() + "/keys.txt";
  const std::string key_count = std::to_string(kWriters * kKeys);
  reader = fork();
  if (reader == 0) {
    freopen(keys_path.c_str(), "w", stdout);
    freopen("/dev/null", "r", stdin);
    setenv("VGA_MACHINE", scratch.machine().c_str(), 1);
    execl(e2e::program("keyreader").c_str(), "keyreader", key_count.c_str(), nullptr);
    _exit(127);
  }
  // The writers fill the buffer at once: a full buffer with nobody to read it is an error.
  for (int i = 0; i < 500; ++i) {
    if (contains(scratch.vga({"status"}).out, "held by: process " + std::to_string(reader))) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (int w = 0; w < kWriters; ++w) {
    std::vector<std::string> arguments{"key"};
    for (int i = 0; i < kKeys; ++i)
      arguments.push_back(std::string(1, char(1 + w * kCycle + i % kCycle)));
    pid_t pid = fork();
    if (pid == 0) {
      setenv("VGA_MACHINE", scratch.machine().c_str(), 1);
      std::vector<char*> argv{const_cast<char*>("vga")};
      // argv only points into the strings of arguments, which is why they are all built first and
      // stay alive up to the execv.
      for (auto& a : arguments) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(e2e::program("vga").c_str(), argv.data());
      _exit(127);
    }
    writers.push_back(pid);
  }
  // The writers run side by side and are only now waited for. An exit status of 0 from each means
  // that none met a full buffer it had to give up on.
  for (pid_t pid : writers) {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  }
  int wstatus = 0;
  // The reader ends by itself only after 40000 keys, so it is waited for after the writers, and
  // its output is complete when it is read below.
  waitpid(reader, &wstatus, 0);
  ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  std::ifstream in(keys_path);
  std::vector<int> next(kWriters, 0);
  int key, total = 0;
  while (in >> key) {
    // Undoes the writers' numbering: key 125 gives (125 - 1) / 60 = 2 and 124 % 60 = 4, so it is
    // writer 2's and stands fifth in a cycle.
    int w = (key - 1) / kCycle;
    ASSERT_LT(w, kWriters);
    // The writers may interleave in any order, but each one's keys must come in sequence. A lost
    // key shows as a step skipped and one read twice as a step repeated.
    ASSERT_EQ((key - 1) % kCycle, next[w] % kCycle) << "writer " << w << " at its key " << next[w];
    ++next[w];
    ++total;
  }
  EXPECT_EQ(total, kWriters * kKeys);
  // The sequence check repeats every 60 keys and would miss a whole cycle lost in one piece; the
  // count for each writer catches that.
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(next[w], kKeys);
  EXPECT_TRUE(contains(scratch.vga({"status"}).out, "keys waiting: 0"));
}

}  // namespace
