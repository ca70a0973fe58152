// frame.cpp -- completed frames: published to viewers, handed to the host, paced.
#include "pc/frame.h"

#include <chrono>
#include <thread>

#include "pc/host.h"
#include "pc/pause.h"
#include "pc/retrace.h"
#include "pc/session.h"
#include "pc/shared_word.h"

namespace pc {

namespace {

// The published screen is copied in and out a byte at a time through relaxed atomic accesses:
// a viewer may copy it while the holder rewrites it, and only the sequence says whether the
// viewer's copy is whole.
void store_shared(Screen& to, const Screen& from) {
  auto* out = reinterpret_cast<uint8_t*>(&to);
  const auto* in = reinterpret_cast<const uint8_t*>(&from);
  for (size_t i = 0; i < sizeof to; ++i) __atomic_store_n(&out[i], in[i], __ATOMIC_RELAXED);
}

void load_shared(Screen& to, const Screen& from) {
  auto* out = reinterpret_cast<uint8_t*>(&to);
  const auto* in = reinterpret_cast<const uint8_t*>(&from);
  for (size_t i = 0; i < sizeof to; ++i) out[i] = __atomic_load_n(&in[i], __ATOMIC_RELAXED);
}

// frame: the number of the frame the screen is, or 0 for a screen that no frame completed.
void publish(MachineState& state, uint32_t frame) {
  SharedWord sequence(state.published_sequence);
  // Even at rest; a holder killed mid-copy leaves it odd, and the copy below makes it whole again.
  uint32_t s = sequence.load(std::memory_order_relaxed) | 1;
  sequence.store(s, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  store_shared(state.published, state.live);
  SharedWord(state.published_frame).store(frame, std::memory_order_relaxed);
  sequence.store(s + 1, std::memory_order_release);
  host::wake_word(state.published_sequence);  // viewers waiting for a frame
}

}  // namespace

void publish_screen(MachineState& state) { publish(state, 0); }

uint32_t read_published_screen(MachineState& state, Screen& screen) {
  SharedWord sequence(state.published_sequence);
  // A copy takes microseconds; one that never ends was cut short by a killed holder, and what it
  // left is the screen as it stands. Timed by the viewer's own clock: the host's is the holder's,
  // and a viewer thread of the holder outlives it at exit.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  for (;;) {
    uint32_t before = sequence.load(std::memory_order_acquire);
    load_shared(screen, state.published);
    uint32_t frame = SharedWord(state.published_frame).load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (before % 2 == 0 && sequence.load(std::memory_order_relaxed) == before) return frame;
    if (std::chrono::steady_clock::now() > give_up) return 0;
    std::this_thread::yield();
  }
}

void end_frame() {
  Session& s = session();
  // A frame held past any refresh is paced as one that has just waited for a retrace: the next
  // waits for the one after, and no two come in one refresh after a resume.
  if (wait_out_pause_at_frame(*s.state)) s.last_frame_ns = host::now_ns();
  SharedWord completed(s.state->frames_completed);
  const uint32_t frame = completed.load(std::memory_order_relaxed) + 1;
  publish(*s.state, frame);
  host::frame_completed(*s.state);
  // Counted last: a viewer that reads frame N finds it published and recorded.
  completed.store(frame, std::memory_order_release);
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
