// files.cpp -- files written beside their target (files.h).
#include "host/posix/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <random>

namespace pc::posix {

std::string directory_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

int create_beside(const std::string& path, std::string& temporary) {
  std::string base = path.substr(path.rfind('/') + 1);
  // ".NAME.xxxxxxxx": ten bytes more than the name, which may be as long as the directory takes.
  long longest = pathconf(directory_of(path).c_str(), _PC_NAME_MAX);
  size_t room = size_t(longest > 0 ? longest : NAME_MAX) - 10;
  if (base.size() > room) base.resize(room);
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", unsigned(random()));
    temporary = directory_of(path) + "/." + base + "." + suffix;
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace pc::posix
