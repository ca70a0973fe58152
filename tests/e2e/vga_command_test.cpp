// The vga command beside the machine: status, key, reset, shot, and machine files it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "harness.h"

namespace {

using e2e::Scratch;

TEST(VgaCommand, FreshMachineIsInClearedTextMode) {
  Scratch scratch;
  e2e::Result status = scratch.vga({"status"});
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

TEST(VgaCommand, KeysQueueByCharacterAndByName) {
  Scratch scratch;
  ASSERT_EQ(scratch.vga({"key", "a", "esc", "ENTER", "space", "tab", "backspace"}).status, 0);
  EXPECT_NE(scratch.vga({"status"}).out.find("keys waiting: 6"), std::string::npos);
}

TEST(VgaCommand, UnknownKeyNameIsAnErrorAndQueuesNothing) {
  Scratch scratch;
  e2e::Result r = scratch.vga({"key", "a", "escape"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("escape"), std::string::npos);
  EXPECT_NE(scratch.vga({"status"}).out.find("keys waiting: 0"), std::string::npos);
}

TEST(VgaCommand, UsageErrorsExitWithStatus2) {
  Scratch scratch;
  EXPECT_EQ(scratch.vga({}).status, 2);
  EXPECT_EQ(scratch.vga({"paint"}).status, 2);
  EXPECT_EQ(scratch.vga({"shot"}).status, 2);
}

TEST(VgaCommand, ResetEmptiesTheKeyboardAndReturnsToText) {
  Scratch scratch;
  // embers, finding a key waiting, ends at once in mode 13h and leaves the key.
  ASSERT_EQ(scratch.vga({"key", "q"}).status, 0);
  ASSERT_EQ(e2e::run(e2e::program("embers"), {{}, scratch.environment(), VGA_BIN_DIR}).status, 0);
  std::string before = scratch.vga({"status"}).out;
  ASSERT_NE(before.find("mode: 13h"), std::string::npos) << before;
  ASSERT_NE(before.find("keys waiting: 1"), std::string::npos) << before;

  ASSERT_EQ(scratch.vga({"reset"}).status, 0);
  std::string after = scratch.vga({"status"}).out;
  EXPECT_NE(after.find("mode: 03h"), std::string::npos) << after;
  EXPECT_NE(after.find("keys waiting: 0"), std::string::npos) << after;
  std::string shot = scratch.dir() + "/text.png";
  ASSERT_EQ(scratch.vga({"shot", shot}).status, 0);
  e2e::Png png = e2e::read_png(shot);
  EXPECT_EQ(png.width, 640);
  for (uint8_t v : png.pixels) ASSERT_EQ(v, 0);  // cleared
}

TEST(VgaCommand, MachineFileOthersMayWriteIsRefused) {
  Scratch scratch;
  ASSERT_EQ(scratch.vga({"status"}).status, 0);
  chmod(scratch.machine().c_str(), 0666);
  e2e::Result status = scratch.vga({"status"});
  EXPECT_EQ(status.status, 1);
  EXPECT_NE(status.err.find("other users"), std::string::npos) << status.err;
}

TEST(VgaCommand, SymbolicLinkAsMachineFileIsRefused) {
  Scratch scratch;
  std::string target = scratch.dir() + "/target";
  { std::ofstream(target) << "x"; }
  ASSERT_EQ(symlink(target.c_str(), scratch.machine().c_str()), 0);
  e2e::Result status = scratch.vga({"status"});
  EXPECT_EQ(status.status, 1);
  EXPECT_NE(status.err.find("symbolic link"), std::string::npos) << status.err;
  std::ifstream in(target);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "x");
}

}  // namespace
