// The machine file as processes and users share it: a reset never seen half done, nothing typed
// left for others to read, a file emptied under its programs, a private directory taken first.
#include "host/posix/machine_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "harness.h"
#include "pc/bios.h"
#include "pc/keys.h"

namespace {

using e2e::Scratch;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Text as the keyboard buffer holds it once typed: each key its character and its scan code, in
// the machine's byte order.
std::string as_typed(const std::string& text) {
  std::string bytes;
  for (char c : text) {
    pc::Keystroke k = pc::character_keystroke(uint8_t(c));
    bytes += char(pc::character_of(k));
    bytes += char(pc::scan_of(k));
  }
  return bytes;
}

std::string machine_bytes(const Scratch& scratch) {
  std::ifstream in(scratch.machine(), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Resets in a loop beside others who look at the machine and try to hold it, all in this process
// (each open file locks on its own): every look finds a machine in a mode it has, and every
// refusal names this process, whether the reset or the holder refuses.
TEST(SharedMachine, ResetIsNeverSeenHalfDoneAndNamesItselfWhileItRuns) {
  Scratch scratch;
  ASSERT_EQ(scratch.vga({"reset"}).status, 0);
  const std::string in_use = "the machine is in use by process " + std::to_string(getpid());
  std::atomic<bool> done = false;
  std::atomic<int> resets = 0, wrong = 0;
  std::string first_wrong;
  auto say = [&](const std::string& what) {
    if (wrong++ == 0) first_wrong = what;
  };
  std::thread resetter([&] {
    pc::MachineFile machine(scratch.machine(), pc::MachineFile::Use::make);
    while (!done) {
      try {
        machine.reset();
        ++resets;
      } catch (const pc::MachineError& e) {
        if (!std::string(e.what()).starts_with(in_use)) say(e.what());
      }
    }
  });
  for (int i = 0; i < 3000 || resets < 1000; ++i) {
    try {
      pc::MachineFile look(scratch.machine(), pc::MachineFile::Use::look);
      uint8_t mode = std::atomic_ref(look.state().live.mode).load();
      if (mode != pc::kModeText && mode != pc::kModeGraphics) say("mode " + std::to_string(mode));
      if (i % 3 == 0) pc::MachineFile hold(scratch.machine(), pc::MachineFile::Use::hold);
    } catch (const pc::MachineError& e) {
      if (!std::string(e.what()).starts_with(in_use)) say(e.what());
    }
  }
  done = true;
  resetter.join();
  EXPECT_EQ(wrong, 0) << "first: " << first_wrong;
}

TEST(SharedMachine, WhatOpensItToWriteMakesItPrivateAndWhatIsTypedIsWipedOnceTaken) {
  struct Case {
    const char* what;
    std::vector<std::string> vga;  // else keyreader runs
  } cases[] = {{"a program", {}}, {"vga key", {"key", "x"}}, {"vga reset", {"reset"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    ASSERT_EQ(scratch.vga({"key", "y"}).status, 0);
    ASSERT_EQ(chmod(scratch.machine().c_str(), 0644), 0);
    EXPECT_EQ(scratch.vga({"status"}).status, 0);
    if (c.vga.empty())
      ASSERT_EQ(e2e::run(e2e::program("keyreader"), {{}, scratch.environment(), "", true}).status,
                0);
    else
      ASSERT_EQ(scratch.vga(c.vga).status, 0);
    struct stat st {};
    ASSERT_EQ(stat(scratch.machine().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }

  // Read by a program, dropped by --clear, or reset away: gone from the file.
  struct Typed {
    const char* what;
    std::vector<std::string> then;
  } typed[] = {{"read", {}}, {"cleared", {"key", "--clear", "x"}}, {"reset", {"reset"}}};
  for (const Typed& t : typed) {
    SCOPED_TRACE(t.what);
    Scratch scratch;
    ASSERT_EQ(scratch.vga({"key", "p", "a", "s", "s", "w", "0", "r", "d"}).status, 0);
    ASSERT_TRUE(contains(machine_bytes(scratch), as_typed("passw0rd")));
    if (t.then.empty()) {
      e2e::Result read =
          e2e::run(e2e::program("keyreader"), {{"8"}, scratch.environment(), "", true});
      ASSERT_EQ(read.status, 0);
      EXPECT_EQ(read.out, "112\n97\n115\n115\n119\n48\n114\n100\n");
      // Read by a program that runs on, waiting for a ninth: gone while it waits.
      ASSERT_EQ(scratch.vga({"key", "p", "a", "s", "s", "w", "0", "r", "d"}).status, 0);
      e2e::Started reader(
          e2e::run(e2e::program("keyreader"), {{"9"}, scratch.environment(), "", false}).status);
      EXPECT_TRUE(e2e::eventually([&] { return !contains(machine_bytes(scratch), as_typed("assw")); }));
      ASSERT_EQ(scratch.vga({"key", "x"}).status, 0);
      int wstatus = reader.wait();
      EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << wstatus;
    } else {
      ASSERT_EQ(scratch.vga(t.then).status, 0);
    }
    std::string bytes = machine_bytes(scratch);
    for (const char* part : {"passw0rd", "assw", "0rd"})
      EXPECT_FALSE(contains(bytes, as_typed(part))) << part;
  }
}

// A program and the keyboard's reader beside it, on a machine emptied under them: each ends
// with a line that says so, and a status of 1, not a silent signal.
TEST(SharedMachine, MachineEmptiedUnderItsProgramEndsItWithALineSayingSo) {
  Scratch scratch;
  std::string script =
      "./keyreader 1 & pid=$!; "
      "until ./vga status | grep -q 'held by: process'; do sleep 0.01; done; "
      ": >\"$VGA_MACHINE\"; wait $pid; echo status $?";
  e2e::Result r = e2e::run("/bin/sh", {{"-c", script}, scratch.environment(), VGA_BIN_DIR, true});
  EXPECT_EQ(r.out, "status 1\n");
  EXPECT_EQ(r.err, "keyreader: the machine file " + scratch.machine() +
                       " was emptied or cut short while in use; ending\n");
}

// Where another user made the private directory under /tmp first, programs and tools that would
// make a machine there are refused, saying what to do, and a look shows a machine just powered
// on. Seen in a mount namespace of its own, with a /tmp of its own.
TEST(SharedMachine, PrivateDirectoryTakenFirstIsRefusedSayingWhatToDoAndLookedAtAsEmpty) {
  if (geteuid() != 0 || e2e::find_tool("unshare").empty())
    GTEST_SKIP() << "needs root, to give the directory to another user";
  const std::string dir = "/tmp/vga-0";
  struct Case {
    const char* made;
    const char* says;
  } cases[] = {
      {"mkdir /tmp/vga-0 && chown 65534 /tmp/vga-0",
       "/tmp/vga-0 belongs to another user, so no machine of yours can be kept there; set "
       "VGA_MACHINE to a file of your own (or XDG_RUNTIME_DIR to a private directory), or have "
       "the directory removed"},
      {"mkdir -m 755 /tmp/vga-0",
       "/tmp/vga-0 is not a directory that only you may use; remove it, or set VGA_MACHINE to a "
       "file of your own (or XDG_RUNTIME_DIR to a private directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made);
    std::string script = std::string("mount -t tmpfs tmpfs /tmp && ") + c.made +
                         " && unset VGA_MACHINE XDG_RUNTIME_DIR && "
                         "./vga status; echo status $?; ./keyreader 2>&1; echo status $?; "
                         "./vga key x 2>&1; echo status $?";
    e2e::Result r = e2e::run(e2e::find_tool("unshare"),
                             {{"-m", "/bin/sh", "-c", script}, {}, VGA_BIN_DIR, true});
    EXPECT_EQ(r.out,
              "machine: /tmp/vga-0/machine\nmode: 03h (80x25 colour text)\ncursor: row 0, column "
              "0\nkeys waiting: 0\nheld by: nobody\nstatus 0\n"
              "keyreader: " +
                  std::string(c.says) +
                  "\nstatus 1\n"
                  "vga key: " +
                  c.says + "\nstatus 1\n");
    EXPECT_EQ(r.err, "vga status: " + std::string(c.says) + "\n");
  }
}

}  // namespace
