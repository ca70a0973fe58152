// shot.h -- a screen as a PNG picture.
#pragma once
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "pc/state.h"

namespace tools {

// A link at an output's name: one the user named is followed, as writing through it would; one
// the tool names itself (the PNG beside a recording) is replaced, never followed.
enum class Links { follow, replace };

// Where an output goes, as every file the tools write is taken.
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

// Writes the screen as an indexed PNG with the pixel aspect of a 4:3 monitor (5:6): mode 13h as
// its 320x200 palette indices under the DAC's palette; text mode as 640x400 rendered cells in the
// sixteen text colours. The picture is written whole into a new file beside path and renamed
// over it, so path is the old file or the new picture, never part of one; a file that exists
// keeps its mode. An output check_output refuses is left as it was. A device or a pipe is
// written as it is. Throws std::runtime_error with the reason on failure.
void write_png(const pc::Screen& screen, const std::string& path, Links links = Links::follow);

// The same picture under base.png, or else base-2.png, base-3.png and on: the first name no file
// has, taken at once when the picture is whole, so that two writers at once never take the same
// one. Returns the name.
std::string write_new_png(const pc::Screen& screen, const std::string& base);

// The same picture to an open stream (standard output), named in messages as name.
void write_png(const pc::Screen& screen, std::FILE* file, const std::string& name);

// A new file of our own beside path, hidden, opened for writing with the mode a new file gets
// (the umask applies): its descriptor, or -1 with errno. Its name is left in temporary: path's
// own name with a dot before it and a random suffix after, shortened where the directory takes
// no name that long.
int create_beside(const std::string& path, std::string& temporary);

}  // namespace tools
