// record.h -- `vga record`: a program's run as a GIF or a video, written as its frames arrive.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "encode/encoder.h"
#include "host/posix/machine_file.h"

namespace tools {

// `vga record [--from N] [--frames N | --seconds S] [--rate R] [--scale K] [--paced] OUT --
// PROGRAM [ARGS]`.
struct RecordOptions {
  int from = 1;                   // the first frame recorded, counted from 1; those before run
  std::optional<int> frames;      // end the recording after this many frames from there
  std::optional<double> seconds;  // or after this much play (frames of 1/70.086 s)
  Rate rate = kDisplayRate;       // video only: the file's frames a second
  int scale = 0;                  // video only: K by K; 0 for the format's own (encoder.h)
  bool paced = false;             // run paced, as without a recorder, instead of unpaced
  std::string out;                // its extension chooses the format
  std::vector<std::string> command;
};

// The largest --scale, and the slowest --rate in frames a second (the fastest is the display's).
constexpr int kMaximumScale = 10;
constexpr int kSlowestRate = 24;

// The program's frames a recording with these options spans at most, from its first; none for
// no limit.
std::optional<int> frame_limit(const RecordOptions& options);

// A rate written as a whole number ("60"), a decimal of at most three decimals ("29.97") or a
// fraction ("30000/1001"), in lowest terms; none when it is none of them, or outside kSlowestRate
// to the display's rate.
std::optional<Rate> parse_rate(const std::string& text);

// What is wrong with a rate parse_rate refuses, in words that follow it ("has more than three
// decimals ..."); empty for one it takes.
std::string rate_problem(const std::string& text);

// Runs the program on the machine, its standard input as it is, encoding every frame it
// completes as it completes it; at the limit, or when the recorder is interrupted (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT), the file is finished with the frames so far and the program is
// ended: by a key, then by signals. Writes the screen it left as a PNG beside OUT (for a
// recording ended at its length, its last frame), and says where; none for a program that
// completed no frame. A failed recording keeps what it wrote whole (Encoder::keep). Refuses,
// with status 2 and before starting anything, a format it does not know; and with an error,
// before the program runs, an output that cannot be written (OUT, or the PNG beside it, which
// replaces a link of its name rather than follow it: check_output, tools/shot.h). Returns the vga
// command's exit status: the program's when it failed by itself, 126 or 127 when it cannot be run,
// 128 + the signal when interrupted.
int record(pc::MachineFile& machine, const RecordOptions& options);

// `vga shot --frame N OUT -- PROGRAM [ARGS]`: runs the program unpaced as record does, ends it
// after frame N and writes that frame's screen to OUT as `vga shot` writes a screen, leaving
// the machine at that frame (the screen it shows, whatever the program drew after). A program
// that ends before frame N leaves no picture; that is said, and the status is 1.
int shoot_frame(pc::MachineFile& machine, int frame, const std::string& out,
                const std::vector<std::string>& command);

}  // namespace tools
