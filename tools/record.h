// record.h -- `vga record`: a program's run as a GIF or a video, written as its frames arrive.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "pc/posix/machine_file.h"

namespace tools {

// `vga record [--frames N | --seconds S] [--scale K] [--paced] OUT -- PROGRAM [ARGS]`.
struct RecordOptions {
  std::optional<int> frames;      // end the recording after this many frames
  std::optional<double> seconds;  // or after this much play (frames of 1/70.086 s)
  int scale = 0;                  // video only: K by K; 0 for 5 by 6, square pixels at 4:3
  bool paced = false;             // run at the display's speed instead of unpaced
  std::string out;                // its extension chooses the format
  std::vector<std::string> command;
};

// The largest --scale.
constexpr int kMaximumScale = 10;

// The frames a recording with these options keeps at most; none for no limit.
std::optional<int> frame_limit(const RecordOptions& options);

// Runs the program on the machine, its standard input as it is, encoding every frame it
// completes as it completes it; at the limit, or when the recorder is interrupted (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT), the file is finished with the frames so far and the program is
// ended: by a key, then by signals. Writes the screen it left as a PNG beside OUT, and says
// where. Refuses, with status 2 and before starting anything, a format it does not know; and
// with an error, an output it could not write. Returns the vga command's exit status: the
// program's when it failed by itself, 128 + the signal when interrupted.
int record(pc::MachineFile& machine, const RecordOptions& options);

}  // namespace tools
