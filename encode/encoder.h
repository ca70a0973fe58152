// encoder.h -- recordings written frame by frame as the frames arrive: GIF, MP4, WebM, MKV.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "encode/output.h"
#include "pc/retrace.h"
#include "pc/state.h"

namespace tools {

enum class Format { gif, mp4, webm, mkv };

// The format named by a path's extension (any case), or none.
std::optional<Format> format_of(const std::string& path);

// "gif, .mp4, .webm or .mkv": the extensions there are, for messages after a dot.
extern const char kFormatNames[];

// Frames a second as a fraction in lowest terms, so that no time drifts: the display's
// 70,086/1,000, or a video's rate.
struct Rate {
  int64_t frames = pc::retrace::kRefreshes, seconds = pc::retrace::kRefreshSeconds;
  bool operator==(const Rate&) const = default;
};
inline constexpr Rate kDisplayRate{};

// Takes frames in order, one a refresh, and writes them as they come, the file playable up to
// about a second back at any moment: a recorder killed outright leaves that much. Keeps no more
// frames than the format needs. Every method throws std::runtime_error on failure, naming the
// file.
class Encoder {
 public:
  virtual ~Encoder() = default;
  // The next frame, the run's frame `refresh` (from 0): mode 13h as its pixels through the
  // palette, text mode as the monitor draws it with the cursor blinking by the frame's time
  // (frame n at n refreshes).
  virtual void add(const pc::Screen& screen, int64_t refresh) = 0;
  // Completes the file; returns a few words on what it holds, for the user.
  virtual std::string finish() = 0;
  // After a failure (a write that failed, frames that make no sense, finish failing): keeps the
  // whole pieces written, made playable as far as the format allows, and says in a sentence what
  // is left: how many frames (pictures, for a GIF) the file holds, or that nothing playable was
  // written and the file is removed or was never made.
  virtual std::string keep() = 0;
};

// What a format does for Encoder::keep.
struct Keeping {
  std::function<void()> finish;  // completes the file as Encoder::finish does
  std::function<void()> end;     // after a cut to whole pieces, what ends a file (or nothing)
  // What the file holds, for the user ("the 3 pictures (0.06 s)"), and how many of them.
  std::function<std::pair<int64_t, std::string>()> held;
};

// Encoder::keep for every format and every output, the output made for name (none, if it was
// never made). An output that can still be written and was not finished yet is finished; one
// that finishing failed to close is whole already; else it is cut back to its whole pieces and
// closed.
inline std::string keep_file(EncoderOutput* file, const std::string& name, bool finish_tried,
                             const Keeping& keeping) {
  if (!file) return nothing_kept(nullptr, name);
  // Closed as the recording was finished, it holds all of it, whatever closing said.
  bool whole = file->closed();
  if (!finish_tried && !file->failed() && !whole) {
    // Where the file could still be written (frames that made no sense), it is finished.
    try {
      keeping.finish();
    } catch (const std::runtime_error&) {
    }
  }
  if (!file->closed()) {
    if (!file->cut_to_whole()) return nothing_kept(file, name);
    if (keeping.end) keeping.end();
    file->close();
  }
  auto [count, held] = keeping.held();
  return held + (whole ? " recorded " : " recorded till then ") + (count == 1 ? "is" : "are") +
         " kept in " + name + (whole ? ", whole and playable" : ", playable");
}

// A 640x400 animated GIF with the pixel aspect of a 4:3 screen (5:6), mode 13h's pixels doubled
// each way so that text mode's cells fit at their own size, played at the frames' own speed as
// near as whole centiseconds allow, written to the output made at the first frame; name is the
// output's in messages until it is made.
std::unique_ptr<Encoder> make_gif_encoder(const std::string& name, OutputMaker make_output);

// A video at the given rate, exactly, one picture a frame given: H.264 yuv420p in MP4
// (fragmented), VP9 in WebM, lossless FFV1 RGB in MKV, a keyframe and a fragment or cluster
// every second. scale 0: MP4 and WebM 5 across and 6 down (1600x1200, square pixels, 4:3), MKV
// the VGA's own 640x400 (each pixel 2 by 2, text cells at their size) with pixels marked 5:6;
// scale K: K by K with pixels marked 5:6, so that players still show 4:3. The encoder is opened
// here, so that one FFmpeg cannot set up as asked fails before any program runs; the file
// (OutputFile) is made at the first frame.
std::unique_ptr<Encoder> make_video_encoder(const std::string& path, Format format, int scale,
                                            Rate rate);

}  // namespace tools
