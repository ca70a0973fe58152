// The order in which a completed frame reaches its viewers: a viewer that reads the count N finds
// frame N published and in the host's recording, never frame N-1's screen under N's number.
#include "pc/frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/testing/testing.h"
#include "pc/machine.h"
#include "pc/pause.h"

namespace {

TEST(Frame, IsPublishedAndHandedToTheHostBeforeTheCountSaysIt) {
  pc::testing::power_on(false);
  pc::MachineState& m = pc::machine();
  struct Seen {
    uint32_t count;
    uint8_t published, handed;
  };
  std::vector<Seen> seen;
  pc::testing::on_frame([&](const pc::MachineState& handed) {
    seen.push_back({pc::frames_completed(m), m.published.vram[0], handed.live.vram[0]});
  });
  for (uint8_t frame = 1; frame <= 4; ++frame) {
    m.live.vram[0] = frame;  // each frame's own picture
    pc::end_frame();
    EXPECT_EQ(pc::frames_completed(m), frame);
  }
  ASSERT_EQ(seen.size(), 4u);
  for (uint8_t frame = 1; frame <= 4; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(seen[frame - 1].count, frame - 1u);  // not counted while it is being recorded
    EXPECT_EQ(seen[frame - 1].published, frame);
    EXPECT_EQ(seen[frame - 1].handed, frame);
  }
}

// A viewer that copies the published screen is told which frame it is: the frame's number, read
// with the screen it names; 0 for a screen that no frame completed.
TEST(Frame, PublishedScreenSaysWhichFrameItIs) {
  pc::testing::power_on(false);
  pc::MachineState& m = pc::machine();
  pc::Screen screen{};
  EXPECT_EQ(pc::read_published_screen(m, screen), 0u);  // as powered on
  for (uint8_t frame = 1; frame <= 3; ++frame) {
    m.live.vram[0] = frame;
    pc::end_frame();
    EXPECT_EQ(pc::read_published_screen(m, screen), frame);
    EXPECT_EQ(screen.vram[0], frame);
  }
  pc::testing::on_frame([&](const pc::MachineState&) {
    // Seen by a viewer while the frame is being recorded, before the count says it.
    EXPECT_EQ(pc::read_published_screen(m, screen), 4u);
    EXPECT_EQ(pc::frames_completed(m), 3u);
  });
  pc::end_frame();
  m.live.vram[0] = 9;  // drawn after the last frame, shown as the program leaves
  pc::publish_screen(m);
  EXPECT_EQ(pc::read_published_screen(m, screen), 0u);
  EXPECT_EQ(screen.vram[0], 9);
}

}  // namespace
