// frames.cpp -- completed frames appended to the frames file, VGA_FRAMES.
#include "pc/posix/frames.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pc/host.h"
#include "pc/posix/posix.h"
#include "pc/posix/setting.h"

namespace pc {

namespace {

int frames_fd = -1;
bool whole_screens = false;

bool append_frame(int fd, const MachineState& state) {
  iovec parts[2] = {{const_cast<uint8_t*>(state.live.vram), 64000},
                    {const_cast<uint8_t(*)[3]>(state.live.dac), sizeof state.live.dac}};
  if (whole_screens) {
    parts[0] = {const_cast<char*>(kScreenRecordTag), sizeof kScreenRecordTag};
    parts[1] = {const_cast<Screen*>(&state.live), sizeof state.live};
  }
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

bool posix::open_frames_file(const char* path) {
  // Without blocking: a pipe that nobody reads would hold the program, and the machine with it,
  // before its first frame.
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // Once open, a slow reader is waited for: every frame reaches it.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  frames_fd = fd;
  whole_screens = setting_on("VGA_FRAMES_SCREEN", false);
  return true;
}

void posix::close_frames_file() {
  if (frames_fd >= 0) close(frames_fd);
  frames_fd = -1;
}

void host::frame_completed(const MachineState& state) {
  if (frames_fd >= 0 && !append_frame(frames_fd, state)) {
    // The run goes on; only the recording stops, and says so.
    std::fprintf(stderr, "%s: cannot write to VGA_FRAMES (%s); no more frames are recorded\n",
                 program_invocation_short_name, std::strerror(errno));
    posix::close_frames_file();
  }
}

}  // namespace pc
