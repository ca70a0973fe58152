// The stand-in's console teletype, keyboard buffer and random numbers on a private machine.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "pc/bios.h"
#include "pc/conio.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/glyphs.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "vga/256vga.h"

namespace {

pc::Screen& screen() { return pc::machine().live; }

// The bounding box of the pixels that are not 0.
struct Box {
  int left = 320, top = 200, right = -1, bottom = -1;
};
Box lit_box() {
  Box b;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (screen().vram[y * 320 + x]) {
        b.left = std::min(b.left, x), b.right = std::max(b.right, x);
        b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
      }
  return b;
}

TEST(Console, GraphicsTeletypeDrawsEightByEightCellsInColour7) {
  pc::use_private_machine();
  init256();
  cputs("    Greetings  from  Varnhold");
  Box b = lit_box();
  EXPECT_GE(b.left, 32);  // four blank cells first
  EXPECT_LE(b.right, 231);
  EXPECT_EQ(b.top, 0);
  EXPECT_LE(b.bottom, 7);
  for (int i = 0; i < 64000; ++i) ASSERT_TRUE(screen().vram[i] == 0 || screen().vram[i] == 7);
  EXPECT_EQ(screen().cursor_column, 29);
  // 'G' in cell 4 is the glyph, pixel for pixel.
  const uint8_t* g = pc::glyph8x8('G');
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(getpix(32 + x, y) != 0, (g[y] & 0x80 >> x) != 0) << x << "," << y;
}

TEST(Console, GraphicsTeletypeWrapsAtFortyCellsAndScrollsAtTheBottom) {
  pc::use_private_machine();
  init256();
  cputs(std::string(41, 'X').c_str());
  EXPECT_EQ(screen().cursor_row, 1);
  EXPECT_EQ(screen().cursor_column, 1);
  EXPECT_NE(getpix(1, 9), 0);  // the 41st X starts row 1
  cputs("\r\n\r\n");
  EXPECT_EQ(screen().cursor_row, 3);
  EXPECT_EQ(screen().cursor_column, 0);
  for (int i = 0; i < 21; ++i) cputs("\r\n");
  EXPECT_EQ(screen().cursor_row, 24);
  EXPECT_GE(lit_box().bottom, 8);  // X in text rows 0 and 1
  EXPECT_LE(lit_box().bottom, 15);
  cputs("\n");  // one more line feed scrolls the whole screen up by a cell
  EXPECT_EQ(screen().cursor_row, 24);
  EXPECT_EQ(lit_box().top, 0);  // row 1's X is now in row 0
  EXPECT_LE(lit_box().bottom, 7);
  EXPECT_LE(lit_box().right, 7);
}

TEST(Console, TextModeTeletypeWritesCellsAndScrolls) {
  pc::use_private_machine();
  pc::set_video_mode(pc::kModeText);
  cputs("AB\bC\r\nD");
  EXPECT_EQ(screen().text[0], 'A' | 0x0700);
  EXPECT_EQ(screen().text[1], 'C' | 0x0700);
  EXPECT_EQ(screen().text[80], 'D' | 0x0700);
  for (int i = 0; i < 24; ++i) cputs("\r\n");
  EXPECT_EQ(screen().text[0], 'D' | 0x0700);  // scrolled off the top went A and C
  EXPECT_EQ(screen().text[80], 0x0720);
}

TEST(Console, PrintReachesTheScreenWithEachLineFeedAsANewLine) {
  pc::use_private_machine();
  pc::set_video_mode(pc::kModeText);
  testing::internal::CaptureStdout();
  pc::print("TGAfile not found\nQMVH %d\n", 95);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "TGAfile not found\nQMVH 95\n");
  EXPECT_EQ(screen().text[0], 'T' | 0x0700);
  EXPECT_EQ(screen().text[80], 'Q' | 0x0700);
  EXPECT_EQ(screen().cursor_row, 2);
  EXPECT_EQ(screen().cursor_column, 0);
}

TEST(Keyboard, KbhitLooksAndGetchTakesInArrivalOrder) {
  pc::use_private_machine();
  EXPECT_FALSE(kbhit());
  ASSERT_TRUE(pc::push_key(pc::machine().keyboard, 'a'));
  ASSERT_TRUE(pc::push_key(pc::machine().keyboard, 27));
  EXPECT_TRUE(kbhit());
  EXPECT_TRUE(kbhit());
  EXPECT_EQ(pc::keys_waiting(pc::machine().keyboard), 2);
  EXPECT_EQ(getch(), 'a');
  EXPECT_EQ(getch(), 27);
  EXPECT_FALSE(kbhit());
}

TEST(Keyboard, FullBufferRefusesMoreKeysAndKeepsThoseItHas) {
  pc::use_private_machine();
  pc::KeyboardBuffer& buffer = pc::machine().keyboard;
  for (int i = 0; i < pc::kKeyboardSlots; ++i) ASSERT_TRUE(pc::push_key(buffer, uint8_t(i)));
  EXPECT_FALSE(pc::push_key(buffer, 'x'));
  for (int i = 0; i < pc::kKeyboardSlots; ++i) ASSERT_EQ(getch(), i);
  EXPECT_TRUE(pc::push_key(buffer, 'y'));  // the ring goes round
  EXPECT_EQ(getch(), 'y');
}

TEST(Keyboard, ClearDropsTheWaitingKeysAndTheRingGoesOn) {
  pc::use_private_machine();
  pc::KeyboardBuffer& buffer = pc::machine().keyboard;
  for (int i = 0; i < pc::kKeyboardSlots; ++i) ASSERT_TRUE(pc::push_key(buffer, 'k'));
  pc::clear_keys(buffer);
  EXPECT_FALSE(kbhit());
  EXPECT_EQ(pc::pop_key(buffer), -1);
  for (int i = 0; i < pc::kKeyboardSlots; ++i) ASSERT_TRUE(pc::push_key(buffer, uint8_t(i)));
  EXPECT_FALSE(pc::push_key(buffer, 'x'));
  EXPECT_EQ(getch(), 0);
}

// The holder reads while a tool clears: a key is taken once or dropped, and the counters never
// pass each other, which would leave a buffer that reads as empty and refuses every key.
TEST(Keyboard, ClearWhileTheHolderReadsKeepsTheCountersSound) {
  pc::use_private_machine();
  pc::KeyboardBuffer& buffer = pc::machine().keyboard;
  std::atomic<bool> reading = false, done = false;
  std::thread reader([&] {
    reading = true;
    while (!done) pc::pop_key(buffer);
  });
  while (!reading) std::this_thread::yield();
  bool sound = true;
  for (int round = 0; round < 1'000'000 && sound; ++round) {
    pc::push_key(buffer, 'k');
    pc::clear_keys(buffer);
    uint32_t waiting = buffer.written - std::atomic_ref(buffer.read).load();
    sound = waiting <= uint32_t(pc::kKeyboardSlots);
  }
  done = true;
  reader.join();
  EXPECT_TRUE(sound);
  EXPECT_TRUE(pc::push_key(buffer, 'z'));
  EXPECT_EQ(pc::pop_key(buffer), 'z');
}

TEST(Random, SameSequenceOnEveryFreshMachineAndWithinRange) {
  pc::use_private_machine();
  std::vector<int> first;
  for (int i = 0; i < 1000; ++i) first.push_back(random(100));
  pc::use_private_machine();
  std::vector<int> second;
  for (int i = 0; i < 1000; ++i) second.push_back(random(100));
  EXPECT_EQ(first, second);
  std::set<int> seen(first.begin(), first.end());
  EXPECT_EQ(*seen.begin(), 0);
  EXPECT_EQ(*seen.rbegin(), 99);
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
