// shot.h -- a screen as a PNG picture.
#pragma once
#include <cstdio>
#include <string>

#include "host/posix/files.h"
#include "pc/state.h"

namespace tools {

// An output is checked as every file the tools write is (host/posix/files.h).
using pc::posix::check_output;
using pc::posix::Links;
using pc::posix::Output;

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

}  // namespace tools
