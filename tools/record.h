// record.h -- `vga record`: a program's run as an animated GIF.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pc/posix/machine_file.h"

namespace tools {

// What a GIF holds of a frames file.
struct Recording {
  int frames = 0;        // completed frames in the file
  int kept = 0;          // frames stored in the GIF
  int64_t time_ns = 0;   // the program's real time: one refresh a frame
  int centiseconds = 0;  // the GIF's delays added up
};

// Writes a frames file (64,000 pixel bytes, then 768 of six-bit palette, a frame) as an animated
// GIF that plays at the speed the frames were shown, one a refresh: browsers honour delays of two
// centiseconds and more, so the frame on screen at every second centisecond is kept, and the last
// frame always; one that changes nothing lengthens the one before. Each kept frame has its exact
// pixels and palette (a local colour table where it differs from the first frame's) and stores only
// the rectangle that changed. Throws std::runtime_error on failure, and when the file holds no
// frame.
Recording write_gif(const std::string& frames_path, const std::string& gif_path);

// Runs a program on the machine unpaced, its standard input as it is, recording every frame it
// completes; writes the GIF, and the screen it left as a PNG beside it, and says where. Returns
// the vga command's exit status: the program's when it failed.
int record(pc::MachineFile& machine, const std::string& gif_path,
           const std::vector<std::string>& command);

}  // namespace tools
