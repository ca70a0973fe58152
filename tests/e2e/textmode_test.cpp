// textmode after a graphics program and after text: 80 by 25 text, cleared, keys left waiting.
#include <gtest/gtest.h>

#include "harness.h"
#include "host/posix/machine_file.h"

namespace {

using e2e::Scratch;

// `<<` binds tighter than `|`, so this is 0x20 | 0x0700 = 0x0720: the character in the low byte,
// its attribute in the high one.
constexpr uint16_t kBlankCell = ' ' | 0x07 << 8;

e2e::Result run_program(const Scratch& scratch, const std::string& name) {
  return e2e::run(e2e::program(name), {{}, scratch.environment(), VGA_BIN_DIR, true});
}

// What `vga shot` shows: the picture's lit pixels.
int lit_in_shot(const Scratch& scratch, int& width, int& height) {
  std::string shot = scratch.dir() + "/shot.png";
  EXPECT_EQ(scratch.vga({"shot", shot}).status, 0);
  e2e::Png png = e2e::read_png(shot);
  width = png.width;
  height = png.height;
  int lit = 0;
  // Counts pixel values other than 0, so a screen of blanks on background 0 gives 0.
  for (uint8_t v : png.pixels) lit += v != 0;
  return lit;
}

void expect_cleared_text(const Scratch& scratch) {
  std::string status = scratch.vga({"status"}).out;
  EXPECT_NE(status.find("mode: 03h"), std::string::npos) << status;
  EXPECT_NE(status.find("cursor: row 0, column 0"), std::string::npos) << status;
  int width = 0, height = 0;
  EXPECT_EQ(lit_in_shot(scratch, width, height), 0);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 400);
  pc::MachineFile machine(scratch.machine(), pc::MachineFile::Use::make);
  // Reads the cells themselves, as the picture can't tell all blanks apart: 0x0F20 lights no pixel
  // either, yet fails here.
  for (uint16_t cell : machine.state().live.text) ASSERT_EQ(cell, kBlankCell);
}

TEST(Textmode, AfterEmbersSwitchesToClearedTextAndLeavesTheKeyWaiting) {
  Scratch scratch;
  ASSERT_EQ(run_program(scratch, "embers").status, 0);
  ASSERT_NE(scratch.vga({"status"}).out.find("mode: 13h"), std::string::npos);
  // Queued only now that embers has ended, as a waiting key would end it at once.
  ASSERT_EQ(scratch.vga({"key", "a", "b"}).status, 0);
  e2e::Result r = run_program(scratch, "textmode");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  expect_cleared_text(scratch);
  EXPECT_NE(scratch.vga({"status"}).out.find("keys waiting: 2"), std::string::npos);
}

TEST(Textmode, InTextModeSetsTheModeAgainAndSoClearsTheScreen) {
  Scratch scratch;
  {
    // The inner scope closes this mapping before the commands below open the machine.
    pc::MachineFile machine(scratch.machine(), pc::MachineFile::Use::make);
    pc::Screen& live = machine.state().live;
    const char text[] = "C:\\>embers";
    // Cell 5 * 80 + i is column i of row 5: 'C' goes to cell 400 as 0x0743.
    for (int i = 0; text[i]; ++i) live.text[5 * 80 + i] = uint16_t(uint8_t(text[i]) | 0x07 << 8);
    live.cursor_row = 5;
    // The text is ten characters long, so the cursor stands just after it.
    live.cursor_column = 10;
    machine.state().published = live;
  }
  int width = 0, height = 0;
  // Proves the screen was lit before, without which the cleared check would show nothing.
  ASSERT_GT(lit_in_shot(scratch, width, height), 0);
  ASSERT_EQ(run_program(scratch, "textmode").status, 0);
  expect_cleared_text(scratch);
}

}  // namespace
