// faulty_io.cpp -- preloaded into a tool, it stands for storage that fails or lags where disks
// seldom do: VGA_TEST_FAILED_CLOSE=PATH makes closing that file fail with EIO after the file is
// closed, as a network mount's failed flush does; VGA_TEST_SLOW_SYNC_MS=N makes every fsync and
// fdatasync take N ms longer, as a slow disk's do.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool names(int fd, const char* path) {
  char link[64], target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0) return false;
  target[n] = '\0';
  return std::strcmp(target, path) == 0;
}

void lag() {
  const char* ms = std::getenv("VGA_TEST_SLOW_SYNC_MS");
  if (!ms) return;
  long n = std::atol(ms);
  timespec pause{n / 1000, n % 1000 * 1'000'000};
  nanosleep(&pause, nullptr);
}

}  // namespace

extern "C" int close(int fd) {
  static const auto close_fd = real<int (*)(int)>("close");
  const char* failing = std::getenv("VGA_TEST_FAILED_CLOSE");
  bool fail = failing && names(fd, failing);
  int result = close_fd(fd);
  if (!fail || result != 0) return result;
  errno = EIO;
  return -1;
}

extern "C" int fsync(int fd) {
  static const auto sync_fd = real<int (*)(int)>("fsync");
  lag();
  return sync_fd(fd);
}

extern "C" int fdatasync(int fd) {
  static const auto sync_fd = real<int (*)(int)>("fdatasync");
  lag();
  return sync_fd(fd);
}
