// files.h -- files written beside their target and renamed into place, so that the target is the
// old file or the new one, never part of one.
#pragma once
#include <string>

namespace pc::posix {

// The directory a path names its file in: "." for a bare name, "/" for one in the root.
std::string directory_of(const std::string& path);

// A new file of our own beside path, hidden, opened for writing with the mode a new file gets
// (the umask applies): its descriptor, or -1 with errno. Its name is left in temporary: path's
// own name with a dot before it and a random suffix after, shortened where the directory takes
// no name that long.
int create_beside(const std::string& path, std::string& temporary);

}  // namespace pc::posix
