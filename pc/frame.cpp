// frame.cpp -- completed frames: published to viewers, appended to the frames file, paced.
#include "pc/frame.h"

#include <sched.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pc/retrace.h"
#include "pc/session.h"

namespace pc {

namespace {

bool append_frame(int fd, MachineState& state) {
  iovec parts[2] = {{state.live.vram, 64000}, {state.live.dac, sizeof state.live.dac}};
  size_t left = parts[0].iov_len + parts[1].iov_len;
  while (left > 0) {
    ssize_t n = writev(fd, parts, 2);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    left -= size_t(n);
    for (iovec& part : parts) {
      size_t used = std::min(part.iov_len, size_t(n));
      part.iov_base = static_cast<char*>(part.iov_base) + used;
      part.iov_len -= used;
      n -= ssize_t(used);
    }
  }
  return true;
}

}  // namespace

void publish_screen() {
  MachineState& state = *session().state;
  std::atomic_ref sequence(state.published_sequence);
  // Even at rest; a holder killed mid-copy leaves it odd, and the copy below makes it whole again.
  uint32_t s = sequence.load(std::memory_order_relaxed) | 1;
  sequence.store(s, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  std::memcpy(&state.published, &state.live, sizeof state.live);
  sequence.store(s + 1, std::memory_order_release);
}

void read_published_screen(MachineState& state, Screen& screen) {
  std::atomic_ref sequence(state.published_sequence);
  // A copy takes microseconds; one that never ends was cut short by a killed holder, and what it
  // left is the screen as it stands.
  const int64_t give_up = retrace::now_ns() + 50'000'000;
  for (;;) {
    uint32_t before = sequence.load(std::memory_order_acquire);
    std::memcpy(&screen, &state.published, sizeof screen);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (before % 2 == 0 && sequence.load(std::memory_order_relaxed) == before) return;
    if (retrace::now_ns() > give_up) return;
    sched_yield();
  }
}

void end_frame() {
  Session& s = session();
  publish_screen();
  std::atomic_ref(s.state->published_frames).fetch_add(1, std::memory_order_relaxed);
  if (s.frames_fd >= 0 && !append_frame(s.frames_fd, *s.state)) {
    // The run goes on; only the recording stops, and says so.
    std::fprintf(stderr, "%s: cannot write to VGA_FRAMES (%s); no more frames are recorded\n",
                 program_invocation_short_name, std::strerror(errno));
    close(s.frames_fd);
    s.frames_fd = -1;
  }
  if (s.paced) {
    // One frame a refresh at most: a frame that no retrace has passed since the last one waits
    // for the next; a loop that waited for one itself, or took longer, goes straight on.
    int64_t now = retrace::now_ns();
    if (retrace::next_retrace(s.last_frame_ns) > now) {
      now = retrace::next_retrace(now);
      retrace::sleep_until(now);
    }
    s.last_frame_ns = now;
  }
}

}  // namespace pc
