// The PC's keys: what its BIOS buffered for each, getch and port 0x60 over them, and the
// sequences terminals send for them.
#include "pc/keys.h"

#include <gtest/gtest.h>

#include <string>

#include "host/posix/terminal_keys.h"
#include "pc/conio.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/machine.h"

namespace {

// The AT's INT 16h function 10h: scan code << 8 | character, alone, with Shift, Ctrl and Alt.
struct BiosRow {
  const char* key;
  pc::Keystroke plain, shift, ctrl, alt;
};

constexpr BiosRow kBiosTable[] = {
    {"up", 0x48E0, 0x48E0, 0x8DE0, 0x9800},     {"down", 0x50E0, 0x50E0, 0x91E0, 0xA000},
    {"left", 0x4BE0, 0x4BE0, 0x73E0, 0x9B00},   {"right", 0x4DE0, 0x4DE0, 0x74E0, 0x9D00},
    {"home", 0x47E0, 0x47E0, 0x77E0, 0x9700},   {"end", 0x4FE0, 0x4FE0, 0x75E0, 0x9F00},
    {"pgup", 0x49E0, 0x49E0, 0x84E0, 0x9900},   {"pgdn", 0x51E0, 0x51E0, 0x76E0, 0xA100},
    {"insert", 0x52E0, 0x52E0, 0x92E0, 0xA200}, {"delete", 0x53E0, 0x53E0, 0x93E0, 0xA300},
    {"f1", 0x3B00, 0x5400, 0x5E00, 0x6800},     {"f2", 0x3C00, 0x5500, 0x5F00, 0x6900},
    {"f3", 0x3D00, 0x5600, 0x6000, 0x6A00},     {"f4", 0x3E00, 0x5700, 0x6100, 0x6B00},
    {"f5", 0x3F00, 0x5800, 0x6200, 0x6C00},     {"f6", 0x4000, 0x5900, 0x6300, 0x6D00},
    {"f7", 0x4100, 0x5A00, 0x6400, 0x6E00},     {"f8", 0x4200, 0x5B00, 0x6500, 0x6F00},
    {"f9", 0x4300, 0x5C00, 0x6600, 0x7000},     {"f10", 0x4400, 0x5D00, 0x6700, 0x7100},
    {"f11", 0x8500, 0x8700, 0x8900, 0x8B00},    {"f12", 0x8600, 0x8800, 0x8A00, 0x8C00},
    {"esc", 0x011B, 0x011B, 0x011B, 0x0100},    {"enter", 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
    {"tab", 0x0F09, 0x0F00, 0x9400, 0xA500},    {"backspace", 0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    {"space", 0x3920, 0x3920, 0x3920, 0x3920},  {"a", 0x1E61, 0x1E41, 0x1E01, 0x1E00},
    {"c", 0x2E63, 0x2E43, 0x2E03, 0x2E00},      {"m", 0x326D, 0x324D, 0x320D, 0x3200},
    {"z", 0x2C7A, 0x2C5A, 0x2C1A, 0x2C00},      {"1", 0x0231, 0x0221, 0, 0x7800},
    {"2", 0x0332, 0x0340, 0x0300, 0x7900},      {"0", 0x0B30, 0x0B29, 0, 0x8100},
    {"-", 0x0C2D, 0x0C5F, 0x0C1F, 0x8200},      {"[", 0x1A5B, 0x1A7B, 0x1A1B, 0x1A00},
    {"/", 0x352F, 0x353F, 0, 0x3500},           {"shift", 0, 0, 0, 0},
};

TEST(Keys, EachKeyBuffersWhatTheBiosDidAloneAndWithEachModifier) {
  for (const BiosRow& row : kBiosTable) {
    const pc::PcKey* key = pc::key_named(row.key);
    ASSERT_NE(key, nullptr) << row.key;
    EXPECT_EQ(pc::keystroke_of(*key, 0), row.plain) << row.key;
    EXPECT_EQ(pc::keystroke_of(*key, pc::kShift), row.shift) << row.key;
    EXPECT_EQ(pc::keystroke_of(*key, pc::kCtrl), row.ctrl) << row.key;
    EXPECT_EQ(pc::keystroke_of(*key, pc::kAlt), row.alt) << row.key;
    // Alt wins over Ctrl, and Ctrl over Shift, as the BIOS looked at them.
    EXPECT_EQ(pc::keystroke_of(*key, pc::kShift | pc::kCtrl | pc::kAlt), row.alt) << row.key;
    EXPECT_EQ(pc::keystroke_of(*key, pc::kShift | pc::kCtrl), row.ctrl) << row.key;
  }
  // The scan codes a program reads at port 0x60 are the make codes, F11 and F12's too.
  EXPECT_EQ(pc::key_named("F11")->scan, 0x57);
  EXPECT_EQ(pc::key_named("up")->scan, pc::scan::kUp);
  EXPECT_EQ(pc::key_named("Up"), pc::key_named("UP"));
  EXPECT_EQ(pc::key_named("upper"), nullptr);
  EXPECT_EQ(pc::key_typing(0x8DE0), pc::key_named("up"));  // Ctrl-Up's keystroke is Up's
  EXPECT_EQ(pc::key_with_scan(0x3B), pc::key_named("f1"));
}

TEST(Keys, EachCharacterIsTypedByTheKeyThatGivesIt) {
  struct Case {
    int character;
    pc::Keystroke typed;
  } cases[] = {
      {'a', 0x1E61}, {'A', 0x1E41}, {'!', 0x0221}, {'~', 0x297E},  {' ', 0x3920},
      {3, 0x2E03},   {13, 0x1C0D},  {27, 0x011B},  {8, 0x0E08},    {9, 0x0F09},
      {10, 0x1C0A},  {127, 0x0E7F}, {0, 0x0000},   {0xE0, 0x00E0}, {200, 0x00C8},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pc::character_keystroke(uint8_t(c.character)), c.typed) << c.character;
}

TEST(Keys, GetchGivesAKeyWithNoCharacterAsAPrefixThenItsScanCode) {
  pc::use_private_machine();
  pc::KeyboardBuffer& buffer = pc::machine().keyboard;
  for (pc::Keystroke k : {pc::Keystroke(0x3B00), pc::Keystroke(0x48E0), pc::Keystroke(0x1E61),
                          pc::Keystroke(0x00E0), pc::Keystroke(0x9800)})
    ASSERT_TRUE(pc::push_key(buffer, k));
  EXPECT_EQ(getch(), 0);  // F1
  EXPECT_TRUE(kbhit());   // its scan code waits, though the buffer moved on
  EXPECT_EQ(getch(), 0x3B);
  EXPECT_EQ(getch(), 0xE0);  // Up, a grey key
  EXPECT_EQ(getch(), 0x48);
  EXPECT_EQ(getch(), 'a');
  EXPECT_EQ(getch(), 0xE0);  // the character 0xE0, which no key types, alone
  EXPECT_EQ(getch(), 0);     // Alt-Up
  EXPECT_EQ(getch(), 0x98);
  EXPECT_FALSE(kbhit());
}

TEST(Keys, Port60AndKeyHeldFollowPressesAndReleases) {
  pc::use_private_machine();
  pc::KeyboardBuffer& buffer = pc::machine().keyboard;
  EXPECT_FALSE(pc::key_held(pc::scan::kUp));
  pc::press_key(buffer, pc::scan::kUp);
  pc::press_key(buffer, pc::scan::kF12);
  EXPECT_EQ(inportb(0x60), pc::scan::kF12);
  EXPECT_TRUE(pc::key_held(pc::scan::kUp));
  EXPECT_TRUE(pc::key_held(pc::scan::kF12));
  pc::release_key(buffer, pc::scan::kUp);
  EXPECT_EQ(inportb(0x60), pc::scan::kUp | pc::kReleased);
  EXPECT_FALSE(pc::key_held(pc::scan::kUp));
  EXPECT_TRUE(pc::key_held(pc::scan::kF12));
  EXPECT_FALSE(kbhit());  // going down and up buffers nothing
}

TEST(TerminalKeys, SequencesReadAsThePcsKeystrokes) {
  struct Case {
    const char* after_esc;
    int typed;
  } cases[] = {
      // xterm: CSI and SS3 (application cursor keys), with its modifiers.
      {"[A", 0x48E0},
      {"[B", 0x50E0},
      {"[C", 0x4DE0},
      {"[D", 0x4BE0},
      {"OA", 0x48E0},
      {"[H", 0x47E0},
      {"[F", 0x4FE0},
      {"OH", 0x47E0},
      {"OF", 0x4FE0},
      {"[1;5A", 0x8DE0},
      {"[1;2B", 0x50E0},
      {"[1;3C", 0x9D00},
      {"[1;7D", 0x9B00},
      {"OP", 0x3B00},
      {"OS", 0x3E00},
      {"[1;2P", 0x5400},
      {"[1;5Q", 0x5F00},
      {"[15~", 0x3F00},
      {"[17~", 0x4000},
      {"[21~", 0x4400},
      {"[23~", 0x8500},
      {"[24~", 0x8600},
      {"[24;5~", 0x8A00},
      {"[2~", 0x52E0},
      {"[3~", 0x53E0},
      {"[5~", 0x49E0},
      {"[6~", 0x51E0},
      {"[5;5~", 0x84E0},
      {"[3;3~", 0xA300},
      {"[Z", 0x0F00},
      // The VT220's and rxvt's: Home and End as 1~/4~ and 7~/8~, F1 as 11~, $ ^ @ modifiers.
      {"[1~", 0x47E0},
      {"[4~", 0x4FE0},
      {"[7~", 0x47E0},
      {"[8~", 0x4FE0},
      {"[11~", 0x3B00},
      {"[14~", 0x3E00},
      {"[a", 0x48E0},
      {"Oa", 0x8DE0},
      {"Od", 0x73E0},
      {"[5^", 0x84E0},
      {"[2$", 0x52E0},
      {"[11^", 0x5E00},
      {"[11@", 0x5E00},
      // The Linux console's F1 to F5.
      {"[[A", 0x3B00},
      {"[[E", 0x3F00},
      // Alt and a key.
      {"x", 0x2D00},
      {"X", 0x2D00},
      {"[", 0x1A00},
      {"\x7f", 0x0E00},
      {"1", 0x7800},
      {"\x01", 0x1E00},  // Alt and Ctrl-A: Alt wins
      // Keys the PC has not, or none at all.
      {"[99~", -1},
      {"[9~", -1},
      {"[1;5X", -1},
      {"[;;A", -1},
      {"", -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pc::sequence_keystroke(c.after_esc), c.typed) << c.after_esc;
}

TEST(TerminalKeys, ASequenceGoesOnUntilItsFinalByte) {
  for (const char* partial : {"", "[", "O", "[1", "[1;", "[1;5", "[24", "[["})
    EXPECT_TRUE(pc::sequence_continues(partial)) << partial;
  for (const char* whole : {"x", "[A", "OP", "[1;5A", "[24~", "[[A", "[5^", "[Z"})
    EXPECT_FALSE(pc::sequence_continues(whole)) << whole;
  EXPECT_EQ(pc::byte_keystroke(127), 0x0E08);  // DEL is the PC's Backspace
  EXPECT_EQ(pc::byte_keystroke('q'), 0x1071);
}

}  // namespace
