// executables.cpp -- finding the project's executables from where this one is, and on PATH.
#include "host/posix/executables.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace pc::posix {

namespace {

// The install's layout, as the build knows it: the programs' own directory (relative to the
// prefix), the ways between it and the bin directory, and the bin directory as configured.
constexpr const char* kLibexecDir = VARNHOLD_LIBEXEC_DIR;
constexpr const char* kBinFromLibexec = VARNHOLD_BIN_FROM_LIBEXEC;
constexpr const char* kLibexecFromBin = VARNHOLD_LIBEXEC_FROM_BIN;
constexpr const char* kInstalledBinDir = VARNHOLD_INSTALLED_BINDIR;

}  // namespace

bool executable(const std::string& path) {
  struct stat s {};
  // stat follows links, so a link to a program counts. The regular-file test keeps out
  // directories, whose execute bit only means they may be searched.
  return stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string own_directory() {
  char self[PATH_MAX];
  // readlink adds no terminating null, so the string below is built from the count it returns.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string directory(self, size_t(n));
  // The link holds an absolute path, so a slash is found: "/opt/bin/vga" becomes "/opt/bin".
  directory.resize(directory.rfind('/'));
  return directory;
}

std::vector<std::string> path_directories() {
  std::vector<std::string> directories;
  const char* path = std::getenv("PATH");
  std::string list = path ? path : "";
  for (size_t start = 0; start < list.size();) {
    // After the last colon find gives npos, which min turns into the list's end. From
    // "/bin::lib:/usr/bin" the loop keeps "/bin" and "/usr/bin".
    size_t end = std::min(list.find(':', start), list.size());
    if (end > start && list[start] == '/') directories.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return directories;
}

std::vector<std::string> vga_directories() {
  std::vector<std::string> directories;
  std::string own = own_directory();
  std::string libexec = kLibexecDir;
  // The leading slash makes the suffix match whole directory names: "/opt/libexec/varnhold" fits
  // "libexec/varnhold", "/opt/mylibexec/varnhold" does not.
  if (!libexec.empty() && libexec[0] != '/') libexec = "/" + libexec;
  if (!own.empty() && !libexec.empty() && own.ends_with(libexec))
    directories.push_back(own + "/" + kBinFromLibexec);
  else if (!own.empty())
    directories.push_back(own);
  // Last, so that a vga near the running executable wins; it is the sole entry when
  // own_directory() fails.
  directories.push_back(kInstalledBinDir);
  return directories;
}

std::string installed_bin_directory() { return kInstalledBinDir; }

std::string find_executable(const std::string& name, const std::vector<std::string>& directories) {
  // Order decides; a candidate that cannot be run is passed over and the search goes on.
  for (const std::string& directory : directories)
    if (executable(directory + "/" + name)) return directory + "/" + name;
  return {};
}

std::string helper_of(const std::string& vga_directory, const std::string& name) {
  std::vector<std::string> directories{vga_directory};
  if (*kLibexecFromBin) directories.push_back(vga_directory + "/" + kLibexecFromBin);
  return find_executable(name, directories);
}

std::string helper_places(const std::string& vga_directory) {
  std::string places = "beside " + vga_directory + "/vga";
  // Keep this condition and path in step with helper_of, or the message names places it did not
  // search.
  if (*kLibexecFromBin) places += std::string(" or in ") + vga_directory + "/" + kLibexecFromBin;
  return places;
}

}  // namespace pc::posix
