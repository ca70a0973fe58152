// The vga command beside the machine: its command line, status, key, reset, shot, and machine
// files it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"
#include "host/posix/machine_file.h"

namespace {

using e2e::Scratch;

TEST(VgaCommand, FreshMachineIsInClearedTextMode) {
  Scratch scratch;
  e2e::Result status = scratch.vga({"status"});
  // Stops here on failure, as every check below reads this output.
  ASSERT_EQ(status.status, 0) << status.err;
  EXPECT_NE(status.out.find("mode: 03h"), std::string::npos);
  EXPECT_NE(status.out.find("cursor: row 0, column 0"), std::string::npos);
  EXPECT_NE(status.out.find("keys waiting: 0"), std::string::npos);
  EXPECT_NE(status.out.find("held by: nobody"), std::string::npos);

  std::string shot = scratch.dir() + "/text.png";
  ASSERT_EQ(scratch.vga({"shot", shot}).status, 0);
  e2e::Png png = e2e::read_png(shot);
  EXPECT_EQ(png.width, 640);
  EXPECT_EQ(png.height, 400);
  for (uint8_t v : png.pixels) ASSERT_EQ(v, 0);  // blank cells: background colour 0
}

// Only a program holding the machine can be paused, so with no machine file there is nothing to
// act on and nothing is made.
TEST(VgaCommand, PauseResumeAndStepWithNoMachineSaySoAndMakeNone) {
  Scratch scratch;
  for (const char* command : {"pause", "resume", "step"}) {
    e2e::Result r = scratch.vga({command});
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_NE(r.err.find("vga " + std::string(command) + ": there is no machine (no " +
                         scratch.machine() + ")"),
              std::string::npos)
        << r.err;
    // Checked after each command, so a file made by one can't be blamed on the next.
    EXPECT_FALSE(std::filesystem::exists(scratch.machine())) << command;
  }
}

// Six names make six keystrokes; ENTER in capitals shows that the case of a name doesn't matter.
TEST(VgaCommand, KeysQueueByCharacterAndByName) {
  Scratch scratch;
  ASSERT_EQ(scratch.vga({"key", "a", "esc", "ENTER", "space", "tab", "backspace"}).status, 0);
  EXPECT_NE(scratch.vga({"status"}).out.find("keys waiting: 6"), std::string::npos);
}

// What getch gives for each, as DOS's C libraries gave the PC's keys: a character, or 0 (0xE0 for
// a grey key) and the scan code.
TEST(VgaCommand, NamedKeysReachTheProgramAsThePcsKeystrokes) {
  Scratch scratch;
  // Eleven names but ten keystrokes: shift alone types nothing. Shift-F1 checks that case is
  // ignored in modifiers too, while A alone keeps its case and arrives as 65.
  ASSERT_EQ(scratch
                .vga({"key", "up", "f1", "ctrl-c", "Shift-F1", "A", "alt-x", "pgdn", "f12",
                      "ctrl-up", "shift-tab", "shift"})
                .status,
            0);
  // The argument 18 matches the values expected below: eight keys give two values each, and ctrl-c
  // and A give one each, so 8 * 2 + 2 = 18.
  e2e::Result reader =
      e2e::run(e2e::program("keyreader"),
               {{"18"}, {{"VGA_MACHINE", scratch.machine()}, {"VGA_MONITOR", "off"}}, "", true});
  ASSERT_EQ(reader.status, 0) << reader.err;
  // In order: up is 224 72, f1 is 0 59, ctrl-c is 3, Shift-F1 is 0 84, A is 65, alt-x is 0 45,
  // pgdn is 224 81, f12 is 0 134, ctrl-up is 224 141 and shift-tab is 0 15.
  EXPECT_EQ(reader.out, "224\n72\n0\n59\n3\n0\n84\n65\n0\n45\n224\n81\n0\n134\n224\n141\n0\n15\n");
}

TEST(VgaCommand, UnknownKeyNameIsAnErrorSaysTheNamesAndQueuesNothing) {
  Scratch scratch;
  // The last two are keys the PC's BIOS buffered nothing for.
  for (const char* name : {"escape", "f13", "hyper-x", "ctrl-", "ctrl-1", "alt-shift"}) {
    // A good key stands before the bad name, so the count of 0 at the end shows that the whole
    // command line is checked before anything is queued.
    e2e::Result r = scratch.vga({"key", "a", name});
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_NE(r.err.find("'" + std::string(name) + "'"), std::string::npos) << r.err;
    // Chooses the message expected: these two names are understood but have no keystroke, while
    // the other four aren't names at all.
    bool nothing = std::string(name) == "ctrl-1" || std::string(name) == "alt-shift";
    EXPECT_NE(r.err.find(nothing ? "the PC's keyboard types nothing for" : "unknown key name"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("pgdn, insert, delete, f1 to f12"), std::string::npos) << r.err;
  }
  EXPECT_NE(scratch.vga({"status"}).out.find("keys waiting: 0"), std::string::npos);
}

// Text without a newline comes back whole: find gives npos, which substr takes as "to the end".
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Runs the vga command with its standard output sent to /dev/full.
e2e::Result vga_into_full_device(const Scratch& scratch,
                                 const std::vector<std::string>& arguments) {
  // After -c and the script, sh takes the next argument as $0, here the vga program, and the rest
  // as "$@", so arguments need no quoting. With exec the status is the command's own. Each write
  // to /dev/full fails with "No space left on device".
  std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" >/dev/full", e2e::program("vga")};
  shell.insert(shell.end(), arguments.begin(), arguments.end());
  return e2e::run("/bin/sh", {shell, {{"VGA_MACHINE", scratch.machine()}}, "", true});
}

// A screen of noise in mode 13h, as the machine shows it to tools: its PNG is larger than any
// buffer, so a failing write shows mid-picture.
void publish_noise(const Scratch& scratch) {
  // The mapping closes when this function returns, before a test runs its first command.
  pc::MachineFile machine(scratch.machine(), pc::MachineFile::Use::make);
  pc::Screen& screen = machine.state().published;
  screen.mode = 0x13;
  uint32_t x = 12345;
  // A linear congruential generator that wraps at 32 bits. The start is fixed, so each run draws
  // the same picture: 12345 becomes 3554416254, whose top byte is 211. The top byte is taken
  // because the low bits of such a generator repeat after a short cycle.
  for (uint8_t& v : screen.vram) v = uint8_t((x = x * 1103515245 + 12345) >> 24);
}

// A table of command lines run one after another on one machine. No program holds that machine,
// which is what the rows for pause, resume and step rely on.
TEST(VgaCommand, CommandLinesGiveTheirStatusAndFirstLine) {
  Scratch scratch;
  // Also makes the machine file, so pause, resume and step get past "there is no machine" and fail
  // because nobody holds it.
  publish_noise(scratch);
  const std::string missing = scratch.dir() + "/missing/shot.png";
  const std::string full = scratch.dir() + "/full.png";
  // A name ending in .png that leads to a full device: it passes the check of the name, and the
  // failure comes from the write itself.
  ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
  struct Case {
    std::vector<std::string> arguments;
    // 0 is success, 2 a mistake in the command line, and 1 a command that was understood but
    // failed.
    int status;
    std::string first_line;  // of standard output when it succeeds, else of standard error
    // Rows that leave this out have their output captured; the last three set it, to show that a
    // failed write to standard output is reported and not taken for success.
    bool into_full_device = false;
  } cases[] = {
      {{"--help"}, 0, "The vga command: looks into the machine that the programs run on."},
      {{"help"}, 0, "The vga command: looks into the machine that the programs run on."},
      {{"-h"}, 0, "The vga command: looks into the machine that the programs run on."},
      {{}, 2, "vga: no command given"},
      {{"bogus"}, 2, "vga: 'bogus' is not a vga command"},
      {{"--bogus"}, 2, "vga: unknown option '--bogus'"},
      {{"help", "bogus"}, 2, "vga help: 'bogus' is not a vga command"},
      {{"status", "--bogus"}, 2, "vga status: unknown option '--bogus'"},
      {{"status", "now"}, 2, "vga status: unexpected argument 'now'"},
      {{"monitor", "--square", "--terminal"}, 2, "vga monitor: --square excludes --terminal"},
      {{"shot"}, 2, "vga shot: FILE is required"},
      {{"shot", "a.png", "b.png"}, 2, "vga shot: unexpected argument 'b.png'"},
      {{"key"}, 2, "vga key: no keys given: name KEYS, or --clear"},
      {{"record", "out.gif"}, 2, "vga record: PROGRAM is required"},
      {{"step", "0"}, 2, "vga step: N: Value 0 is not from 1 to 2147483647"},
      {{"step", "abc"}, 2, "vga step: N: Value abc is not a whole number"},
      {{"step", "1", "2"}, 2, "vga step: unexpected argument '2'"},
      {{"pause"}, 1, "vga pause: no program holds the machine, so none can be paused"},
      {{"resume"}, 1, "vga resume: no program holds the machine, so none can be resumed"},
      {{"step", "5"}, 1, "vga step: no program holds the machine, so none can be stepped"},
      {{"shot", missing}, 1, "vga shot: cannot write " + missing + ": No such file or directory"},
      {{"shot", full}, 1, "vga shot: cannot write " + full + ": No space left on device"},
      {{"shot", "out.jpg"},
       2,
       "vga shot: 'out.jpg' is not named .png: a shot is a PNG picture (or - for standard "
       "output)"},
      {{"shot", "png"},
       2,
       "vga shot: 'png' is not named .png: a shot is a PNG picture (or - for standard output)"},
      {{"record", "--frames", "abc", "out.gif", "--", "true"},
       2,
       "vga record: --frames: Value abc is not a whole number"},
      {{"record", "--frames", "1.5", "out.gif", "--", "true"},
       2,
       "vga record: --frames: Value 1.5 is not a whole number"},
      {{"record", "--frames", "0", "out.gif", "--", "true"},
       2,
       "vga record: --frames: Value 0 is not from 1 to 1000000000"},
      {{"record", "--scale", "x2", "out.mp4", "--", "true"},
       2,
       "vga record: --scale: Value x2 is not a whole number"},
      {{"record", "--scale", "11", "out.mp4", "--", "true"},
       2,
       "vga record: --scale: Value 11 is not from 1 to 10"},
      {{"record", "--rate", "23.99", "out.mp4", "--", "true"},
       2,
       "vga record: --rate: Value 23.99 is not a rate from 24 to 70.086 frames a second (such as "
       "60, 29.97 or 30000/1001)"},
      {{"record", "--rate", "70.087", "out.mp4", "--", "true"},
       2,
       "vga record: --rate: Value 70.087 is not a rate from 24 to 70.086 frames a second (such "
       "as 60, 29.97 or 30000/1001)"},
      {{"record", "--rate", "60.0000001", "out.mp4", "--", "true"},
       2,
       "vga record: --rate: Value 60.0000001 has more than three decimals: give at most three "
       "(29.97) or a fraction (30000/1001)"},
      {{"record", "--rate", "60.0000", "out.mp4", "--", "true"},
       2,
       "vga record: --rate: Value 60.0000 has more than three decimals: give at most three "
       "(29.97) or a fraction (30000/1001)"},
      {{"record", "--rate", "60/0", "out.mp4", "--", "true"},
       2,
       "vga record: --rate: Value 60/0 is not a rate from 24 to 70.086 frames a second (such as "
       "60, 29.97 or 30000/1001)"},
      {{"record", "--rate", "sixty", "out.mp4", "--", "true"},
       2,
       "vga record: --rate: Value sixty is not a rate from 24 to 70.086 frames a second (such as "
       "60, 29.97 or 30000/1001)"},
      {{"record", "--from", "0", "out.mp4", "--", "true"},
       2,
       "vga record: --from: Value 0 is not from 1 to 1000000000"},
      {{"shot", "--frame", "0", "out.png", "--", "true"},
       2,
       "vga shot: --frame: Value 0 is not from 1 to 1000000000"},
      {{"shot", "--frame", "5", "out.png"},
       2,
       "vga shot: --frame needs a program to run: vga shot --frame N FILE.png -- PROGRAM"},
      {{"shot", "out.png", "--", "true"},
       2,
       "vga shot: a program's shot needs --frame N: the frame to write"},
      {{"shot", "--frame", "5", "-", "--", "true"},
       2,
       "vga shot: a frame's shot is written to a file: name a FILE.png"},
      {{"status"}, 1, "vga status: cannot write the output: No space left on device", true},
      {{"shot", "-"}, 1, "vga shot: cannot write standard output: No space left on device", true},
      {{"--help"}, 1, "vga: cannot write the output: No space left on device", true},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.arguments) line += " " + a;
    // Names the whole command line in any failure below, as the checks are the same for every row.
    SCOPED_TRACE("vga" + line);
    e2e::Result r =
        c.into_full_device ? vga_into_full_device(scratch, c.arguments) : scratch.vga(c.arguments);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Standard error is printed whichever stream is compared, as it tells why a row expected to
    // succeed didn't.
    EXPECT_EQ(first_line(c.status == 0 ? r.out : r.err), c.first_line) << r.err;
    // A mistake in the command line is shown its usage; a failure says one thing only.
    if (c.status == 0) {
      EXPECT_EQ(r.err, "");
    } else if (c.status == 2) {
      EXPECT_NE(r.err.find("\nUsage: vga"), std::string::npos) << r.err;
    } else {
      // The whole of standard error is compared, so a usage text or a second message after a
      // failure is caught.
      EXPECT_EQ(r.err, c.first_line + "\n");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(scratch.dir() + "/a.png"));
  EXPECT_FALSE(std::filesystem::exists("out.jpg"));
}

// A file that can't be opened reads as empty text, so a comparison with known content fails rather
// than passes. Binary mode keeps the bytes of a PNG as they are. The extra parentheses keep the
// line from being parsed as a function declaration.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A shot is written whole beside its file and renamed over it: a file it may not or cannot write
// stays as it was, one it replaces keeps its mode, a link leads to the file it names, and nothing
// of its own is left behind.
TEST(VgaCommand, ShotReplacesAFileWholeOrLeavesItAsItWas) {
  Scratch scratch;
  publish_noise(scratch);  // some 64 KB of PNG
  const std::string old_text = "a picture of mine";
  struct Case {
    const char* what;
    mode_t mode;        // of the file there before; 0: none
    bool through_link;  // the shot names a link to it
    int size_limit;     // ulimit -f, in blocks; 0: none
    int status;
    // For the new file this is 0666 less the umask 027, which is 0640. The other rows expect the
    // mode from before, whatever the umask: 0600 stays 0600.
    mode_t mode_after;
  } cases[] = {
      {"read-only", 0444, false, 0, 1, 0444},
      {"no room for it whole", 0644, false, 8, 1, 0644},
      {"writable, its mode kept", 0640, false, 0, 0, 0640},
      {"new, the mode umask gives", 0, false, 0, 0, 0640},
      {"through a link", 0600, true, 0, 0, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The row's place in the table numbers its directory, which works because c is a reference
    // into cases and not a copy. The check after the loop goes back to shots-0, the read-only row.
    const std::string dir = scratch.dir() + "/shots-" + std::to_string(&c - cases);
    std::filesystem::create_directory(dir);
    const std::string file = dir + "/mine.png", link = dir + "/link.png";
    if (c.mode) {
      // The temporary stream is closed at the end of this statement, so the text is written out
      // before chmod takes the right to write away.
      std::ofstream(file) << old_text;
      // chmod sets the mode exactly, whereas the mode a file is created with is cut by the test's
      // own umask.
      chmod(file.c_str(), c.mode);
    }
    if (c.through_link) {
      // A relative target is looked up from the link's own directory, so this names the mine.png
      // beside it.
      ASSERT_EQ(symlink("mine.png", link.c_str()), 0);
    }
    // Eight blocks are a few KB, far less than the picture needs, so the write fails partway
    // through.
    std::string limit = c.size_limit ? "ulimit -f " + std::to_string(c.size_limit) + "; " : "";
    // Going over the file size limit raises SIGXFSZ, which would kill the command. An ignored
    // signal stays ignored across exec, so the write returns an error instead and the command can
    // report it and tidy up.
    e2e::Result r =
        e2e::run("/bin/sh", {{"-c", "trap '' XFSZ; umask 027; " + limit + "exec \"$0\" shot \"$1\"",
                              e2e::program("vga"), c.through_link ? link : file},
                             {{"VGA_MACHINE", scratch.machine()}},
                             "",
                             true});
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      // Mode 13h is 320 pixels wide, so this tells the new picture from the old text and shows
      // that it can be read whole.
      EXPECT_EQ(e2e::read_png(file).width, 320);
    } else {
      EXPECT_EQ(file_text(file), old_text);
      // Only the start is compared, since the reason after the name differs between the two
      // failing rows.
      EXPECT_EQ(r.err.rfind("vga shot: cannot write " + file + ": ", 0), 0u) << r.err;
    }
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries and keeps the permission,
    // setuid, setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, c.mode_after);
    if (c.through_link) {
      // A rename onto the link's own name would have put a plain file in its place.
      EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
    // A leading dot is how a leftover temporary file is known here; the test's own files have
    // none.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
  }
  // The loop left this file read-only, so the same refusal comes again and its full wording can be
  // compared.
  e2e::Result r = scratch.vga({"shot", scratch.dir() + "/shots-0/mine.png"});
  EXPECT_EQ(r.err, "vga shot: cannot write " + scratch.dir() +
                       "/shots-0/mine.png: it is read-only; left as it was\n");
}

// In a sticky directory anyone may plant a link to a file of another's: a shot follows only its
// own user's links there (or the directory owner's), as the kernel's protected_symlinks does.
// A name as long as the directory takes is written too.
TEST(VgaCommand, ShotRefusesALinkAnotherUserPlantedInASharedDirectory) {
  Scratch scratch;
  publish_noise(scratch);
  const std::string shared = scratch.dir() + "/shared", victim = scratch.dir() + "/victim.png";
  std::filesystem::create_directory(shared);
  // World-writable with the sticky bit, as /tmp is. It is set by chmod because the umask would cut
  // the mode given at creation.
  chmod(shared.c_str(), 01777);
  std::ofstream(victim) << "victim";
  const std::string planted = shared + "/planted.png", own = shared + "/own.png";
  ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
  // lchown changes the owner of the link itself, where chown would follow it to the victim. Giving
  // a file to another user takes the privilege to do so, normally root's, so without it the test
  // stops here.
  ASSERT_EQ(lchown(planted.c_str(), 12345, 12345), 0);
  e2e::Result r = scratch.vga({"shot", planted});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vga shot: cannot write " + planted +
                       ": it is a link of another user's in a shared directory; left as it is\n");
  EXPECT_EQ(file_text(victim), "victim");
  // The link must not be replaced by a picture either: a refusal leaves both ends as they were.
  EXPECT_TRUE(std::filesystem::is_symlink(planted));

  // The same directory and the same target, but a link of the user's own: only the owner differs
  // from the refused case, so this shows that the owner decides.
  ASSERT_EQ(symlink(victim.c_str(), own.c_str()), 0);
  r = scratch.vga({"shot", own});
  EXPECT_EQ(r.status, 0) << r.err;
  // The victim file is now the picture, so the link was followed and not replaced.
  EXPECT_EQ(e2e::read_png(victim).width, 320);

  // 251 letters and ".png" make 255, the longest name common Linux file systems take. A temporary
  // name made by adding to this one would be too long.
  const std::string longest = scratch.dir() + "/" + std::string(255 - 4, 'n') + ".png";
  r = scratch.vga({"shot", longest});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(e2e::read_png(longest).width, 320);
}

TEST(VgaCommand, ShotToStandardOutputIsThePictureAndNeverATerminalsOrAFileNamedDash) {
  Scratch scratch;
  publish_noise(scratch);
  const std::string shot = scratch.dir() + "/shot.png", piped = scratch.dir() + "/piped.png";
  ASSERT_EQ(scratch.vga({"shot", shot}).status, 0);
  // The shell opens the file and the command writes only to its standard output. Sending it to a
  // file keeps the picture's bytes out of the text that the harness captures.
  e2e::Result r =
      e2e::run("/bin/sh", {{"-c", "exec \"$0\" shot - >\"$1\"", e2e::program("vga"), piped},
                           {{"VGA_MACHINE", scratch.machine()}},
                           scratch.dir(),
                           true});
  EXPECT_EQ(r.status, 0) << r.err;
  // Byte for byte the same as the shot written by name, so nothing else may be mixed into the
  // output.
  EXPECT_EQ(file_text(piped), file_text(shot));
  EXPECT_FALSE(std::filesystem::exists(scratch.dir() + "/-"));
  // script gives the command a terminal for its standard output.
  if (e2e::find_tool("script").empty()) GTEST_SKIP() << "needs script(1)";
  // -q keeps script's own messages out, -e passes on the command's exit status, and -c gives the
  // command to run. The typescript goes to /dev/null, while what the terminal shows still comes
  // out on script's standard output.
  e2e::Result tty =
      e2e::run(e2e::find_tool("script"), {{"-qec", e2e::program("vga") + " shot -", "/dev/null"},
                                          {{"VGA_MACHINE", scratch.machine()}},
                                          scratch.dir(),
                                          true});
  EXPECT_EQ(tty.status, 2);
  // The message is looked for in out, not err, because the command's standard output and standard
  // error are both the terminal that script made.
  EXPECT_NE(tty.out.find("vga shot: standard output is a terminal"), std::string::npos) << tty.out;
  // Not even the first bytes of a PNG may reach the terminal, so the refusal has to come before
  // any writing.
  EXPECT_EQ(tty.out.find("\x89PNG"), std::string::npos);
}

TEST(VgaCommand, EachCommandsHelpIsItsOwnOnStandardOutputHoweverAskedFor) {
  Scratch scratch;
  for (std::string command :
       {"monitor", "record", "shot", "key", "status", "pause", "resume", "step", "reset", "help"}) {
    SCOPED_TRACE(command);
    // This text is the measure for the other two spellings, which must match it exactly.
    e2e::Result help = scratch.vga({"help", command});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_NE(help.out.find("\nUsage: vga " + command), std::string::npos) << help.out;
    for (std::string flag : {"--help", "-h"}) {
      e2e::Result r = scratch.vga({command, flag});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, help.out);
      EXPECT_EQ(r.err, "");
    }
  }
  // A range is told before it is refused.
  EXPECT_NE(scratch.vga({"step", "--help"}).out.find("How many frames, 1 to 2147483647"),
            std::string::npos);
  // Nothing was taken for a file name or a key.
  EXPECT_FALSE(std::filesystem::exists("--help"));
  EXPECT_FALSE(std::filesystem::exists("-h"));
  // The newline straight after 0 also shows that the note about keys left for the next program is
  // absent.
  EXPECT_NE(scratch.vga({"status"}).out.find("keys waiting: 0\n"), std::string::npos);
}

// The libraries an executable of the build asks the loader for (its ELF NEEDED entries).
std::vector<std::string> needed_libraries(const std::string& name) {
  // readelf -d lists only what this executable itself asks for, not what its libraries ask for in
  // turn, which is the question here.
  e2e::Result r = e2e::run(e2e::find_tool("readelf"), {{"-d", e2e::program(name)}, {}, ""});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> needed;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (size_t at = line.find("(NEEDED)"); at != std::string::npos) {
      // The library's name stands in brackets after the tag: from "(NEEDED) ... [libc.so.6]" the
      // piece taken is libc.so.6.
      size_t open = line.find('[', at), close = line.find(']', open);
      needed.push_back(line.substr(open + 1, close - open - 1));
    }
  return needed;
}

// Compares beginnings, since a library's name goes on with its version: libSDL2-2.0.so.0 begins
// with libSDL2. Searching backwards from position 0 can match only at the start.
bool names_one_of(const std::vector<std::string>& libraries,
                  std::initializer_list<const char*> prefixes) {
  for (const std::string& library : libraries)
    for (const char* prefix : prefixes)
      if (library.rfind(prefix, 0) == 0) return true;
  return false;
}

TEST(VgaCommand, OnlyTheMonitorLinksSdlAndOnlyTheRecorderFfmpegAndGiflib) {
  if (e2e::find_tool("readelf").empty()) GTEST_SKIP() << "needs readelf";
  std::vector<std::string> vga = needed_libraries("vga");
  // Without this an empty list, from readelf output that wasn't understood, would pass the checks
  // for absent libraries.
  ASSERT_TRUE(names_one_of(vga, {"libc.so"})) << "no NEEDED entries read";
  EXPECT_FALSE(names_one_of(vga, {"libSDL", "libav", "libsw", "libgif"}));
  std::vector<std::string> monitor = needed_libraries("vga-monitor");
  EXPECT_TRUE(names_one_of(monitor, {"libSDL2"}));
  EXPECT_FALSE(names_one_of(monitor, {"libav", "libsw", "libgif"}));
  std::vector<std::string> recorder = needed_libraries("vga-record");
  EXPECT_TRUE(names_one_of(recorder, {"libavcodec"}));
  EXPECT_TRUE(names_one_of(recorder, {"libgif"}));
  EXPECT_FALSE(names_one_of(recorder, {"libSDL"}));
}

TEST(VgaCommand, WithoutItsMonitorOrRecorderVgaSaysSoInOneLineAndTheRestWorks) {
  Scratch scratch;
  // A directory with nothing but a copy of vga in it, so the programs that it looks for beside
  // itself are missing while the build stays untouched.
  std::string alone = scratch.dir() + "/bin";
  std::filesystem::create_directory(alone);
  std::filesystem::copy_file(e2e::program("vga"), alone + "/vga");
  // Runs the copy and not the built command, on the same scratch machine.
  auto vga = [&](std::vector<std::string> arguments) {
    return e2e::run(alone + "/vga", {arguments, {{"VGA_MACHINE", scratch.machine()}}, ""});
  };
  struct Case {
    std::vector<std::string> arguments;
    std::string said;
  } cases[] = {
      {{"monitor", "--terminal"}, "vga monitor: cannot run vga-monitor"},
      {{"help", "monitor"}, "vga help: cannot run vga-monitor"},
      {{"record", "out.gif", "--", "true"}, "vga record: cannot run vga-record"},
      {{"shot", "--frame", "1", "out.png", "--", "true"}, "vga shot: cannot run vga-record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    e2e::Result r = vga(c.arguments);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The message names the path the copy was run by. Only its beginning is compared, so more may
    // follow on the line.
    EXPECT_EQ(r.err.rfind(c.said + ": there is none beside " + alone + "/vga", 0), 0u) << r.err;
    // Exactly one newline: neither a usage text nor a second complaint from a failed start may be
    // added.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_EQ(vga({"status"}).status, 0);
  EXPECT_EQ(vga({"key", "a"}).status, 0);
  // The general help still lists record, though its program is missing.
  EXPECT_NE(vga({"--help"}).out.find("  record "), std::string::npos);
}

TEST(VgaCommand, VersionNamesTheCommand) {
  Scratch scratch;
  e2e::Result r = scratch.vga({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("vga ", 0), 0u) << r.out;
  // Asks only for some digit, so a new version number doesn't break the test.
  EXPECT_NE(r.out.find_first_of("0123456789"), std::string::npos) << r.out;
}

// embers leaves the key that ended it, and every later embers ends on it at once: the buffer
// alone is emptied, and the screen that embers left stays.
TEST(VgaCommand, ClearEmptiesTheKeyboardAloneAndStatusSaysKeysAreLeft) {
  Scratch scratch;
  ASSERT_EQ(scratch.vga({"key", "q"}).status, 0);
  // Runs embers and returns how many frames it recorded. The old frame file is removed first, so
  // that a count can't come from an earlier run.
  auto embers = [&] {
    std::remove(scratch.frames().c_str());
    EXPECT_EQ(e2e::run(e2e::program("embers"), {{}, scratch.environment(), "", true}).status, 0);
    return e2e::read_frames(scratch.frames()).size();
  };
  // The waiting q ends embers before its first frame, and the status below shows the key still
  // there.
  ASSERT_EQ(embers(), 0u);
  std::string status = scratch.vga({"status"}).out;
  EXPECT_NE(status.find("keys waiting: 1 (left for the next program; vga key --clear empties"),
            std::string::npos)
      << status;

  std::string before = scratch.dir() + "/before.png", after = scratch.dir() + "/after.png";
  ASSERT_EQ(scratch.vga({"shot", before}).status, 0);
  e2e::Result clear = scratch.vga({"key", "--clear"});
  EXPECT_EQ(clear.status, 0) << clear.err;
  EXPECT_EQ(clear.out + clear.err, "");
  status = scratch.vga({"status"}).out;
  EXPECT_NE(status.find("keys waiting: 0\n"), std::string::npos) << status;
  EXPECT_NE(status.find("mode: 13h"), std::string::npos) << status;
  ASSERT_EQ(scratch.vga({"shot", after}).status, 0);
  e2e::Png a = e2e::read_png(before), b = e2e::read_png(after);
  // The pixels are compared with the palette, as clearing the keyboard may change neither. The
  // same pixel values under other colours would be a changed screen.
  EXPECT_EQ(a.pixels, b.pixels);
  EXPECT_EQ(a.palette, b.palette);
  // With the buffer empty embers runs its full 300 frames, against 0 with the key waiting.
  EXPECT_EQ(embers(), 300u);

  // Cleared first, then queued.
  ASSERT_EQ(scratch.vga({"key", "a", "b"}).status, 0);
  // The order shows in the count: without clearing there would be 2 + 1 = 3 keys, and clearing
  // after queueing would leave 0.
  ASSERT_EQ(scratch.vga({"key", "--clear", "c"}).status, 0);
  // The space after 1 keeps a count such as 10 from matching; the note about keys left follows it.
  EXPECT_NE(scratch.vga({"status"}).out.find("keys waiting: 1 "), std::string::npos);
}

TEST(VgaCommand, FullKeyboardWithNobodyReadingFailsAndSaysHowToEmptyIt) {
  Scratch scratch;
  std::vector<std::string> keys{"key"};
  // 250 keys leave room for 6 in a buffer of 256, so of the 8 sent next 6 fit and 2 are refused.
  for (int i = 0; i < 250; ++i) keys.push_back("k");
  ASSERT_EQ(scratch.vga(keys).status, 0);
  e2e::Result r = scratch.vga({"key", "1", "2", "3", "4", "5", "6", "7", "8"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vga key: the keyboard buffer is full and no program is reading it; 2 of 8 keys were "
            "not queued (vga key --clear empties it)\n");
  // The six that fitted stay queued although the command failed: a full buffer doesn't undo what
  // went in before.
  EXPECT_NE(scratch.vga({"status"}).out.find("keys waiting: 256"), std::string::npos);
}

// What bash offers after the words given, through the completion installed with the command.
std::string completions(const std::vector<std::string>& words) {
  // Does by hand what bash does on Tab: loads the completion, sets the words and the index of the
  // one being completed, then calls its function. $0 is the completion file and isn't counted in
  // $#, so "vga" and "" give $# = 2 and index 1. The last line joins the offers with spaces.
  std::string script =
      "source \"$0\"; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _vga; "
      "echo \"${COMPREPLY[*]}\"";
  const std::string completion = std::string(VGA_SOURCE_DIR) + "/tools/vga-completion.bash";
  std::vector<std::string> arguments{"-c"};
  arguments.push_back(script);
  arguments.push_back(completion);
  arguments.insert(arguments.end(), words.begin(), words.end());
  e2e::Result r = e2e::run("/bin/bash", {arguments, {}, "", true});
  EXPECT_EQ(r.status, 0) << r.err;
  return first_line(r.out);
}

TEST(VgaCommand, BashCompletesCommandsOptionsAndKeyNamesTheCommandTakes) {
  Scratch scratch;
  // The empty last word stands for a cursor after a space, with nothing typed yet, so every
  // command and option is offered.
  EXPECT_EQ(completions({"vga", ""}),
            "monitor record shot key status pause resume step reset help --help -h --version");
  EXPECT_EQ(completions({"vga", "s"}), "shot status step");
  EXPECT_EQ(completions({"vga", "monitor", "--"}), "--square --terminal --help");
  EXPECT_EQ(completions({"vga", "record", "--"}),
            "--from --frames --seconds --rate --scale --paced --help");
  EXPECT_EQ(completions({"vga", "shot", "--"}), "--frame --help");
  // Every option a command's help names is offered.
  for (std::string command :
       {"monitor", "record", "shot", "key", "status", "pause", "resume", "step", "reset", "help"}) {
    const std::string completed = completions({"vga", command, "-"});
    // Spaces at both ends let the search below match whole words only; otherwise --frame would be
    // found inside --frames.
    std::string offered = " " + completed + " ";
    std::istringstream help(scratch.vga({command, "--help"}).out);
    for (std::string word; help >> word;) {
      // Cuts off what help text attaches to an option, so that "-h," is looked up as -h.
      std::string option = word.substr(0, word.find_first_of(",=["));
      // A word that begins with one of the cut characters leaves an empty option. option[0] is
      // then the null character, and the test stops before back(), which needs a character to
      // return. The check for a letter at the end drops a bare - or --.
      if (option[0] == '-' && std::isalpha(static_cast<unsigned char>(option.back()))) {
        EXPECT_NE(offered.find(" " + option + " "), std::string::npos) << command << " " << option;
      }
    }
  }
  EXPECT_EQ(completions({"vga", "help", "re"}), "record resume reset");
  std::string keys = completions({"vga", "key", ""});
  EXPECT_EQ(keys,
            "--clear esc enter space tab backspace up down left right home end pgup pgdn insert "
            "delete f1 f2 f3 f4 f5 f6 f7 f8 f9 f10 f11 f12 shift rshift ctrl alt --help -h");
  // Modifiers already typed are kept in front of each offer, and only the part after the last dash
  // is completed.
  EXPECT_EQ(completions({"vga", "key", "ctrl-p"}), "ctrl-pgup ctrl-pgdn");
  // f1 is a whole name and also the start of f10 to f12, so all four are offered.
  EXPECT_EQ(completions({"vga", "key", "shift-alt-f1"}),
            "shift-alt-f1 shift-alt-f10 shift-alt-f11 shift-alt-f12");
  std::istringstream names(keys);
  for (std::string name; names >> name;) {
    // Gives each offered word to the real command, so the completion can't list a name that the
    // command refuses. --clear, --help and -h are among them and must succeed too. The keys pile
    // up unread, but there are far fewer of them than the 256 that the buffer holds.
    e2e::Result r = scratch.vga({"key", name});
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
  }
}

TEST(VgaCommand, ResetEmptiesTheKeyboardAndReturnsToText) {
  Scratch scratch;
  // embers, finding a key waiting, ends at once in mode 13h and leaves the key.
  ASSERT_EQ(scratch.vga({"key", "q"}).status, 0);
  ASSERT_EQ(e2e::run(e2e::program("embers"), {{}, scratch.environment(), VGA_BIN_DIR}).status, 0);
  std::string before = scratch.vga({"status"}).out;
  // These two stop the test unless there is both a graphics mode and a key to undo, as reset would
  // otherwise have nothing to show.
  ASSERT_NE(before.find("mode: 13h"), std::string::npos) << before;
  ASSERT_NE(before.find("keys waiting: 1"), std::string::npos) << before;

  ASSERT_EQ(scratch.vga({"reset"}).status, 0);
  std::string after = scratch.vga({"status"}).out;
  EXPECT_NE(after.find("mode: 03h"), std::string::npos) << after;
  EXPECT_NE(after.find("keys waiting: 0"), std::string::npos) << after;
  std::string shot = scratch.dir() + "/text.png";
  ASSERT_EQ(scratch.vga({"shot", shot}).status, 0);
  e2e::Png png = e2e::read_png(shot);
  // 640 is the width of the text screen's picture; the graphics one is 320.
  EXPECT_EQ(png.width, 640);
  for (uint8_t v : png.pixels) ASSERT_EQ(v, 0);  // cleared
}

TEST(VgaCommand, StatusKeepsTheLastFrameOfAProgramThatEndedUntilTheNextStarts) {
  Scratch scratch;
  // Returns the line of status from "frame: " to its end, or empty text when there is no such
  // line, so one comparison covers both the wording and the absence.
  auto frame_line = [&] {
    std::string out = scratch.vga({"status"}).out;
    size_t at = out.find("frame: ");
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
  };
  EXPECT_EQ(frame_line(), "");  // no program has run on a fresh machine
  ASSERT_EQ(e2e::run(e2e::program("embers"), {{}, scratch.environment(), VGA_BIN_DIR}).status, 0);
  // No key was waiting, so embers ran to its own end at frame 300.
  EXPECT_EQ(frame_line(), "frame: 300, ended");
  // textmode completes no frame: it is the last program now, and nothing is left over.
  ASSERT_EQ(e2e::run(e2e::program("textmode"), {{}, scratch.environment(), VGA_BIN_DIR}).status, 0);
  EXPECT_EQ(frame_line(), "");
}

TEST(VgaCommand, MachineFileOthersMayWriteIsRefused) {
  Scratch scratch;
  // Makes a machine file that is accepted, so the refusal below can only come from the mode
  // changed next.
  ASSERT_EQ(scratch.vga({"reset"}).status, 0);
  // chmod isn't cut by the umask, so group and others really get the right to write.
  chmod(scratch.machine().c_str(), 0666);
  e2e::Result status = scratch.vga({"status"});
  EXPECT_EQ(status.status, 1);
  EXPECT_NE(status.err.find("other users"), std::string::npos) << status.err;
}

TEST(VgaCommand, SymbolicLinkAsMachineFileIsRefused) {
  Scratch scratch;
  std::string target = scratch.dir() + "/target";
  { std::ofstream(target) << "x"; }
  // The link is in place before any command runs, so the first one to open the machine meets it.
  ASSERT_EQ(symlink(target.c_str(), scratch.machine().c_str()), 0);
  e2e::Result status = scratch.vga({"status"});
  EXPECT_EQ(status.status, 1);
  EXPECT_NE(status.err.find("symbolic link"), std::string::npos) << status.err;
  std::ifstream in(target);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  // Being refused isn't enough: the file that the link names must not have been written or cut
  // short on the way.
  EXPECT_EQ(content, "x");
}

}  // namespace
