// files.h -- files written beside their target and renamed into place, so that the target is the
// old file or the new one, never part of one; and the output a tool writes, checked first.
#pragma once
#include <sys/stat.h>

#include <string>

namespace pc::posix {

// The directory a path names its file in: "." for a bare name, "/" for one in the root.
std::string directory_of(const std::string& path);

// A new file of our own beside path, hidden, opened for writing with the mode a new file gets
// (the umask applies): its descriptor, or -1 with errno. Its name is left in temporary: path's
// own name with a dot before it and a random suffix after, shortened where the directory takes
// no name that long.
int create_beside(const std::string& path, std::string& temporary);

// A link at an output's name: one the user named is followed, as writing through it would; one
// the tool names itself (the PNG beside a recording) is replaced, never followed.
enum class Links { follow, replace };

// Where an output goes, as every file the tools and the recordings write is taken.
struct Output {
  std::string target;  // the file written: the path, or what the link there names
  bool exists = false;
  struct stat old {};  // the target's, when it exists
  bool regular() const { return !exists || S_ISREG(old.st_mode); }
};

// Checks an output before anything is written to it, or any program run for it: refuses, with
// std::runtime_error ("cannot write PATH: why"), a directory, a file made read-only (for root
// too), a link another user owns in a sticky directory (as the kernel's protected_symlinks
// refuses to follow one), a name too long, and a directory this user may not make a file in.
Output check_output(const std::string& path, Links links = Links::follow);

}  // namespace pc::posix
