// frame.cpp -- completed frames: published to viewers, handed to the host, paced.
#include "pc/frame.h"

#include <cstring>
#include <thread>

#include "pc/host.h"
#include "pc/pause.h"
#include "pc/retrace.h"
#include "pc/session.h"
#include "pc/shared_word.h"

namespace pc {

void publish_screen(MachineState& state) {
  SharedWord sequence(state.published_sequence);
  // Even at rest; a holder killed mid-copy leaves it odd, and the copy below makes it whole again.
  uint32_t s = sequence.load(std::memory_order_relaxed) | 1;
  sequence.store(s, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  std::memcpy(&state.published, &state.live, sizeof state.live);
  sequence.store(s + 1, std::memory_order_release);
  host::wake_word(state.published_sequence);  // viewers waiting for a frame
}

void read_published_screen(MachineState& state, Screen& screen) {
  SharedWord sequence(state.published_sequence);
  // A copy takes microseconds; one that never ends was cut short by a killed holder, and what it
  // left is the screen as it stands.
  const int64_t give_up = host::now_ns() + 50'000'000;
  for (;;) {
    uint32_t before = sequence.load(std::memory_order_acquire);
    std::memcpy(&screen, &state.published, sizeof screen);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (before % 2 == 0 && sequence.load(std::memory_order_relaxed) == before) return;
    if (host::now_ns() > give_up) return;
    std::this_thread::yield();
  }
}

void end_frame() {
  Session& s = session();
  // A frame held past any refresh is paced as one that has just waited for a retrace: the next
  // waits for the one after, and no two come in one refresh after a resume.
  if (wait_out_pause_at_frame(*s.state)) s.last_frame_ns = host::now_ns();
  publish_screen(*s.state);
  host::frame_completed(*s.state);
  // Counted last: a viewer that reads frame N finds it published and recorded.
  SharedWord completed(s.state->frames_completed);
  completed.store(completed.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  if (s.paced) {
    // One frame a refresh at most: a frame that no retrace has passed since the last one waits
    // for the next; a loop that waited for one itself, or took longer, goes straight on.
    int64_t now = host::now_ns();
    if (retrace::next_retrace(s.last_frame_ns) > now) {
      now = retrace::next_retrace(now);
      host::sleep_until(now);
    }
    s.last_frame_ns = now;
  }
}

}  // namespace pc
