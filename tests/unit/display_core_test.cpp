// The display core on a private machine: clipping, palette, mode sets, retrace.
#include <gtest/gtest.h>

#include "pc/bios.h"
#include "pc/machine.h"
#include "vga/256vga.h"

TEST(Placeholder, Builds) {
  pc::use_private_machine();
  init256();
  putpix(319, 199, 5);
  EXPECT_EQ(getpix(319, 199), 5);
}
