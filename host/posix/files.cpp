// files.cpp -- files written beside their target (files.h).
#include "host/posix/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

namespace pc::posix {

namespace {

[[noreturn]] void refuse(const std::string& name, const std::string& why) {
  throw std::runtime_error("cannot write " + name + ": " + why);
}

}  // namespace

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

Output check_output(const std::string& path, Links links) {
  Output output{path};
  struct stat at {};
  if (lstat(path.c_str(), &at) != 0) {
    if (errno != ENOENT) refuse(path, std::strerror(errno));
  } else if (S_ISLNK(at.st_mode)) {
    // In a sticky directory anyone may plant a link: one of another user's (not the
    // directory's owner) is followed by no one, lest it turn our write onto their choice.
    struct stat directory {};
    if (stat(directory_of(path).c_str(), &directory) == 0 && (directory.st_mode & S_ISVTX) &&
        at.st_uid != geteuid() && at.st_uid != directory.st_uid)
      refuse(path, "it is a link of another user's in a shared directory; left as it is");
    if (links == Links::follow) {
      // A dangling link is replaced, as one not followed is.
      if (char* resolved = realpath(path.c_str(), nullptr)) {
        output.target = resolved;
        std::free(resolved);
      }
    }
  }
  // A link not followed is renamed over, as a new file would be made.
  bool link_replaced = S_ISLNK(at.st_mode) && links == Links::replace;
  output.exists = !link_replaced && stat(output.target.c_str(), &output.old) == 0;
  if (!output.exists && !link_replaced && errno != ENOENT) refuse(path, std::strerror(errno));
  if (output.exists && S_ISDIR(output.old.st_mode)) refuse(path, "it is a directory");
  if (output.exists && S_ISREG(output.old.st_mode)) {
    // Renaming needs only the directory's permission, and root may write anything: a file made
    // read-only is refused here.
    bool writable = access(output.target.c_str(), W_OK) == 0;
    if (!writable && errno != EACCES) refuse(path, std::strerror(errno));
    if (!writable || (output.old.st_mode & 0222) == 0)
      refuse(path, "it is read-only; left as it was");
  }
  // A new file, or one replaced, is made in its directory; a device or a pipe is not.
  if (output.regular() && access(directory_of(output.target).c_str(), W_OK | X_OK) != 0)
    refuse(path, std::strerror(errno));
  return output;
}

}  // namespace pc::posix
