// encoder.h -- recordings written frame by frame as the frames arrive: GIF, MP4, WebM, MKV.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "pc/state.h"

namespace tools {

// One record of a frames file: 64,000 palette indices, then the DAC's 768 six-bit values.
struct RecordedFrame {
  std::array<uint8_t, 64000> pixels;
  std::array<uint8_t, 768> palette;
};

enum class Format { gif, mp4, webm, mkv };

// The format named by a path's extension (any case), or none.
std::optional<Format> format_of(const std::string& path);

// "gif, .mp4, .webm or .mkv": the extensions there are, for messages after a dot.
extern const char kFormatNames[];

// Takes frames in order, one a refresh, and writes them as they come; keeps no more of them than
// the format needs. Every method throws std::runtime_error on failure, naming the file.
class Encoder {
 public:
  virtual ~Encoder() = default;
  // The next frame. text: the screen, when it was in text mode (video formats draw it as the
  // monitor does; a GIF keeps the frame's indices).
  virtual void add(const RecordedFrame& frame, const pc::Screen* text) = 0;
  // Completes the file; returns a few words on what it holds, for the user.
  virtual std::string finish() = 0;
};

// A 320x200 animated GIF with the pixel aspect of a 4:3 screen, played at the frames' own speed as
// near as whole centiseconds allow. Created at the first frame.
std::unique_ptr<Encoder> make_gif_encoder(const std::string& path);

// A video at exactly 70,086/1,000 frames a second, every frame kept: H.264 yuv420p in MP4, VP9 in
// WebM, lossless FFV1 RGB in MKV. scale 0: 5 across and 6 down (1600x1200, square pixels, 4:3);
// scale K: K by K with pixels marked 5:6, so that players still show 4:3. Created at once.
std::unique_ptr<Encoder> make_video_encoder(const std::string& path, Format format, int scale);

}  // namespace tools
