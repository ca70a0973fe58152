// frames_file.cpp -- completed frames appended to the frames file, VGA_FRAMES.
#include "host/posix/frames_file.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/posix/posix.h"
#include "host/posix/setting.h"
#include "pc/host.h"

namespace pc {

namespace {

bool append_frame(int fd, bool whole_screens, const MachineState& state) {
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

posix::FramesFile::~FramesFile() { close(); }

bool posix::FramesFile::open(const char* path) {
  // Without blocking: a pipe that nobody reads would hold the program, and the machine with it,
  // before its first frame.
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // Once open, a slow reader is waited for: every frame reaches it.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  whole_screens_ = setting_on("VGA_FRAMES_SCREEN", false);
  return true;
}

void posix::FramesFile::append(const MachineState& state) {
  if (fd_ >= 0 && !append_frame(fd_, whole_screens_, state)) {
    // The run goes on; only the recording stops, and says so.
    std::fprintf(stderr, "%s: cannot write to VGA_FRAMES (%s); no more frames are recorded\n",
                 program_invocation_short_name, std::strerror(errno));
    close();
  }
}

void posix::FramesFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void host::frame_completed(const MachineState& state) {
  if (posix::Host* h = posix::attached()) h->frames.append(state);
}

}  // namespace pc
