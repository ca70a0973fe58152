// vga record: the GIF decoded by a reader of our own and held against the frames it was made of.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "harness.h"
#include "host/posix/frames_file.h"
#include "host/posix/machine_file.h"
#include "pc/bios.h"
#include "pc/retrace.h"
#include "view/screen_rgb.h"

namespace {

using e2e::Frame;
using e2e::Scratch;

constexpr int64_t kCentisecondNs = 10'000'000;

uint8_t widen6(uint8_t v) { return uint8_t(v << 2 | v >> 4); }

// One image of a GIF as a browser composes it, with what its blocks said.
struct GifFrame {
  int left = 0, top = 0, width = 0, height = 0;
  int delay = 0;  // centiseconds
  int disposal = 0;
  bool local_map = false;
  std::vector<uint8_t> canvas;  // red, green, blue of the whole screen after this frame
};

struct Gif {
  int width = 0, height = 0;
  bool loops = false;
  std::vector<GifFrame> frames;
};

// The LZW data of one image, to its indices.
std::vector<uint8_t> unpack(const std::vector<uint8_t>& data, int minimum_size) {
  const int clear = 1 << minimum_size, end = clear + 1;
  std::vector<uint16_t> prefix(4096);
  std::vector<uint8_t> suffix(4096), string, out;
  for (int i = 0; i < clear; ++i) suffix[i] = uint8_t(i);
  int size = minimum_size + 1, next = end + 1, previous = -1;
  uint8_t first = 0;
  uint32_t bits = 0;
  int bit_count = 0;
  for (size_t at = 0;;) {
    while (bit_count < size && at < data.size()) {
      bits |= uint32_t(data[at++]) << bit_count;
      bit_count += 8;
    }
    if (bit_count < size) break;
    int code = int(bits & ((1u << size) - 1));
    bits >>= size;
    bit_count -= size;
    if (code == clear) {
      size = minimum_size + 1;
      next = end + 1;
      previous = -1;
      continue;
    }
    if (code == end) break;
    string.clear();
    int c = code;
    if (previous >= 0 && code >= next) {  // the string being defined by this very code
      string.push_back(first);
      c = previous;
    }
    while (c >= clear) {
      string.push_back(suffix[c]);
      c = prefix[c];
    }
    string.push_back(uint8_t(c));
    first = uint8_t(c);
    out.insert(out.end(), string.rbegin(), string.rend());
    if (previous >= 0 && next < 4096) {
      prefix[next] = uint16_t(previous);
      suffix[next] = first;
      if (++next == 1 << size && size < 12) ++size;
    }
    previous = code;
  }
  return out;
}

Gif read_gif(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Gif gif;
  size_t at = 0;
  auto byte = [&] { return at < b.size() ? b[at++] : uint8_t(0); };
  auto word = [&] { return byte() | byte() << 8; };
  auto sub_blocks = [&] {
    std::vector<uint8_t> data;
    for (int n = byte(); n > 0 && at + size_t(n) <= b.size(); n = byte()) {
      data.insert(data.end(), b.begin() + long(at), b.begin() + long(at) + n);
      at += size_t(n);
    }
    return data;
  };
  auto colour_map = [&](int packed) {
    std::vector<uint8_t> map(3u << ((packed & 7) + 1));
    for (uint8_t& v : map) v = byte();
    return map;
  };
  EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "GIF89a");
  at = 6;
  gif.width = word();
  gif.height = word();
  int packed = byte();
  at += 2;
  std::vector<uint8_t> global = packed & 0x80 ? colour_map(packed) : std::vector<uint8_t>();
  std::vector<uint8_t> canvas(size_t(gif.width) * size_t(gif.height) * 3);
  int delay = 0, disposal = 0, transparent = -1;
  while (at < b.size()) {
    int kind = byte();
    if (kind == 0x3B) break;
    if (kind == 0x21) {
      int label = byte();
      std::vector<uint8_t> data = sub_blocks();
      if (label == 0xF9 && data.size() == 4) {
        disposal = data[0] >> 2 & 7;
        delay = data[1] | data[2] << 8;
        transparent = data[0] & 1 ? data[3] : -1;
      }
      if (label == 0xFF && data.size() >= 11 &&
          std::string(data.begin(), data.begin() + 11) == "NETSCAPE2.0")
        gif.loops = true;
      continue;
    }
    if (kind != 0x2C) {
      ADD_FAILURE() << "unknown block " << kind << " at " << at;
      break;
    }
    GifFrame frame;
    frame.left = word();
    frame.top = word();
    frame.width = word();
    frame.height = word();
    int image_packed = byte();
    EXPECT_FALSE(image_packed & 0x40) << "interlaced";
    frame.local_map = image_packed & 0x80;
    std::vector<uint8_t> map = frame.local_map ? colour_map(image_packed) : global;
    int minimum_size = byte();
    std::vector<uint8_t> indices = unpack(sub_blocks(), minimum_size);
    EXPECT_EQ(indices.size(), size_t(frame.width) * size_t(frame.height));
    indices.resize(size_t(frame.width) * size_t(frame.height));
    for (int y = 0; y < frame.height; ++y)
      for (int x = 0; x < frame.width; ++x) {
        int index = indices[size_t(y) * frame.width + x];
        if (index == transparent) continue;
        if (frame.left + x >= gif.width || frame.top + y >= gif.height) continue;
        size_t p = (size_t(frame.top + y) * size_t(gif.width) + size_t(frame.left + x)) * 3;
        for (int c = 0; c < 3; ++c) canvas[p + c] = map[size_t(index) * 3 + c];
      }
    frame.delay = delay;
    frame.disposal = disposal;
    frame.canvas = canvas;
    gif.frames.push_back(std::move(frame));
    delay = disposal = 0;
    transparent = -1;
  }
  return gif;
}

// Which frame of the file was on screen when a GIF frame begins: the one shown at that moment,
// the last for the GIF's last frame.
int frame_on_screen(int64_t centiseconds, size_t count, bool last) {
  if (last) return int(count) - 1;
  return int(std::min<int64_t>(int64_t(count) - 1,
                               centiseconds * kCentisecondNs / pc::retrace::kPeriodNs));
}

// The screen's colours as the frame shows them in a GIF: each pixel doubled each way.
std::vector<uint8_t> colours(const Frame& frame) {
  std::vector<uint8_t> rgb(640 * 400 * 3);
  for (size_t y = 0; y < 400; ++y)
    for (size_t x = 0; x < 640; ++x)
      for (int c = 0; c < 3; ++c)
        rgb[(y * 640 + x) * 3 + c] =
            widen6(frame.palette[frame.at(int(x / 2), int(y / 2)) * 3 + c]);
  return rgb;
}

// Checks a GIF against the frames it was recorded from, frame by frame.
void expect_replays(const Gif& gif, const std::vector<Frame>& frames) {
  ASSERT_FALSE(frames.empty());
  ASSERT_FALSE(gif.frames.empty());
  EXPECT_EQ(gif.width, 640);
  EXPECT_EQ(gif.height, 400);
  EXPECT_TRUE(gif.loops);
  int64_t start = 0;
  int previous = -1;
  for (size_t j = 0; j < gif.frames.size(); ++j) {
    const GifFrame& g = gif.frames[j];
    EXPECT_GE(g.delay, 2) << "browsers play shorter delays slowly; frame " << j;
    EXPECT_LE(g.delay, 100) << "a picture held longer would leave a killed recording behind";
    EXPECT_EQ(g.disposal, 1) << j;  // each frame stays, for the next to draw over
    int source = frame_on_screen(start, frames.size(), j + 1 == gif.frames.size());
    ASSERT_TRUE(g.canvas == colours(frames[size_t(source)]))
        << "GIF frame " << j << " at " << start << " cs is not frame " << source + 1;
    // Only what changed is stored: the box of pixels whose colour differs from before, doubled;
    // one pixel for a picture that only goes on.
    if (previous >= 0) {
      const Frame& a = frames[size_t(previous)];
      const Frame& b = frames[size_t(source)];
      int x0 = 320, x1 = -1, y0 = 200, y1 = -1;
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
          size_t i = size_t(y) * 320 + size_t(x);
          bool changed = a.pixels[i] != b.pixels[i] ||
                         std::memcmp(&a.palette[a.pixels[i] * 3], &b.palette[b.pixels[i] * 3], 3);
          if (!changed) continue;
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
      if (x1 < 0) x0 = y0 = 0, x1 = y1 = -1;
      EXPECT_EQ(g.left, 2 * x0) << j;
      EXPECT_EQ(g.top, 2 * y0) << j;
      EXPECT_EQ(g.width, x1 < 0 ? 1 : 2 * (x1 - x0 + 1)) << j;
      EXPECT_EQ(g.height, x1 < 0 ? 1 : 2 * (y1 - y0 + 1)) << j;
    }
    previous = source;
    start += g.delay;
  }
  // Real time: one refresh of the 70.086 Hz display a frame.
  double real_cs = double(frames.size()) * double(pc::retrace::kPeriodNs) / kCentisecondNs;
  EXPECT_NEAR(double(start), real_cs, real_cs * 0.02);
  EXPECT_NEAR(double(start), real_cs, 0.5 + 1e-9);
}

e2e::Result record(const Scratch& scratch, const std::string& gif,
                   const std::vector<std::string>& command) {
  std::vector<std::string> arguments{"record", gif, "--"};
  arguments.insert(arguments.end(), command.begin(), command.end());
  return e2e::run(
      e2e::program("vga"),
      {arguments, {{"VGA_MACHINE", scratch.machine()}, {"VGA_MONITOR", "off"}}, VGA_BIN_DIR, true});
}

class Programs : public testing::TestWithParam<const char*> {};

TEST_P(Programs, GifReplaysEveryFrameOnScreenAtRealSpeedAndEndsOnTheLastWithItsPng) {
  // The programs are deterministic: a run with a frames file shows what the recorded run did.
  Scratch reference;
  ASSERT_EQ(
      e2e::run(e2e::program(GetParam()), {{}, reference.environment(), VGA_BIN_DIR, true}).status,
      0);
  std::vector<Frame> frames = e2e::read_frames(reference.frames());
  ASSERT_GT(frames.size(), 100u);

  Scratch scratch;
  std::string gif = scratch.dir() + "/run.gif";
  // The recording takes the user's usual permissions: the umask it is started with, set here.
  struct Umask {
    mode_t old = umask(027);
    ~Umask() { umask(old); }
  } umask_027;
  e2e::Result r = record(scratch, gif, {GetParam()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(gif), std::string::npos) << r.out;
  std::string png = scratch.dir() + "/run.png";
  EXPECT_NE(r.out.find(png), std::string::npos) << r.out;
  expect_replays(read_gif(gif), frames);

  e2e::Png last = e2e::read_png(png);
  ASSERT_EQ(last.pixels.size(), 64000u);
  EXPECT_TRUE(std::equal(last.pixels.begin(), last.pixels.end(), frames.back().pixels.begin()));
  struct stat st {};
  ASSERT_EQ(stat(gif.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "made with the user's usual permissions";
}

INSTANTIATE_TEST_SUITE_P(Record, Programs, testing::Values("banner", "embers"),
                         [](const auto& info) { return std::string(info.param); });

// Frames made to order: changing palettes, single pixels, repeats and all 256 indices at once.
std::vector<Frame> made_frames() {
  std::vector<Frame> frames(40);
  uint32_t seed = 7;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  for (size_t i = 0; i < frames.size(); ++i) {
    Frame& f = frames[i];
    if (i == 0) {
      for (auto& p : f.pixels) p = uint8_t(next());
      for (auto& v : f.palette) v = uint8_t(next() & 63);
      continue;
    }
    f = frames[i - 1];
    switch (i % 5) {
      case 0:  // one pixel
        f.pixels[next() % 64000] ^= 0x55;
        break;
      case 1:  // nothing: the frame lasts longer
        break;
      case 2:  // one colour, wherever it is used
        f.palette[3 * (next() % 256) + 1] ^= 0x21;
        break;
      case 3:  // everything, every index among the changes
        for (size_t p = 0; p < 64000; ++p) f.pixels[p] = uint8_t(f.pixels[p] + 1);
        break;
      case 4:  // a block, under a palette changed everywhere
        for (int y = 50; y < 60; ++y)
          for (int x = 100; x < 131; ++x) f.pixels[y * 320 + x] = uint8_t(next());
        for (auto& v : f.palette) v = uint8_t(63 - v);
        break;
    }
  }
  return frames;
}

TEST(Record, GifKeepsEachFramesExactPaletteAndPixels) {
  Scratch scratch;
  std::vector<Frame> frames = made_frames();
  std::string made = scratch.dir() + "/made";
  {
    std::ofstream out(made, std::ios::binary);
    for (const Frame& f : frames) {
      out.write(reinterpret_cast<const char*>(f.pixels.data()), 64000);
      out.write(reinterpret_cast<const char*>(f.palette.data()), 768);
    }
  }
  // A program that completes exactly these frames.
  std::string gif = scratch.dir() + "/made.gif";
  e2e::Result r = record(scratch, gif, {"/bin/sh", "-c", "cat \"$0\" >> \"$VGA_FRAMES\"", made});
  ASSERT_EQ(r.status, 0) << r.err;
  Gif decoded = read_gif(gif);
  expect_replays(decoded, frames);
  bool any_local = false;
  for (const GifFrame& g : decoded.frames) any_local |= g.local_map;
  EXPECT_TRUE(any_local) << "palettes that differ from the first frame's travel with their frame";
}

TEST(Record, FailingProgramsStatusIsPassedOnAfterItsFramesAreWritten) {
  Scratch scratch;
  std::string gif = scratch.dir() + "/fail.gif";
  std::string frames = scratch.dir() + "/two";
  {
    std::ofstream out(frames, std::ios::binary);
    out << std::string(2 * (64000 + 768), '\0');
  }
  e2e::Result r =
      record(scratch, gif, {"/bin/sh", "-c", "cat \"$0\" >> \"$VGA_FRAMES\"; exit 3", frames});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(read_gif(gif).frames.size(), 1u);  // two black frames are one picture
}

TEST(Record, UnknownProgramIsReported) {
  Scratch scratch;
  e2e::Result r = record(scratch, scratch.dir() + "/x.gif", {"no-such-program-here"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("cannot run no-such-program-here"), std::string::npos) << r.err;
}

// ---- Videos, read back with FFmpeg's own commands ----

constexpr double kRate = 70.086;

// One stream's properties as ffprobe names them, frames counted by decoding.
std::map<std::string, std::string> probe(const std::string& path) {
  std::string command =
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=codec_name,profile,pix_fmt,width,height,r_frame_rate,nb_read_frames,"
      "sample_aspect_ratio,display_aspect_ratio:stream_disposition=default:format=duration -of "
      "default=nw=1 '" +
      path + "'";
  std::map<std::string, std::string> fields;
  FILE* out = popen(command.c_str(), "r");
  if (!out) return fields;
  char line[512];
  while (std::fgets(line, sizeof line, out)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    size_t eq = text.find('=');
    if (eq != std::string::npos) fields[text.substr(0, eq)] = text.substr(eq + 1);
  }
  EXPECT_EQ(pclose(out), 0) << command;
  return fields;
}

double rational(const std::string& text) {
  size_t slash = text.find('/');
  return slash == std::string::npos
             ? std::stod(text)
             : std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1));
}

// Decodes every frame as 8-bit RGB, handing each to check(index, rgb) as it comes.
int decode(const std::string& path, int width, int height,
           const std::function<void(int, const std::vector<uint8_t>&)>& check) {
  std::string command = "ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 -";
  FILE* out = popen(command.c_str(), "r");
  if (!out) return -1;
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  int count = 0;
  while (std::fread(rgb.data(), 1, rgb.size(), out) == rgb.size()) check(count++, rgb);
  EXPECT_EQ(pclose(out), 0) << command;
  return count;
}

e2e::Options record_options(const Scratch& scratch, const std::vector<std::string>& arguments,
                            bool wait = true) {
  std::vector<std::string> all{"record"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return {all,
          {{"VGA_MACHINE", scratch.machine()}, {"VGA_MONITOR", "off"}, {"TMPDIR", scratch.dir()}},
          VGA_BIN_DIR,
          wait};
}

e2e::Result record_with(const Scratch& scratch, const std::vector<std::string>& arguments) {
  return e2e::run(e2e::program("vga"), record_options(scratch, arguments));
}

std::vector<Frame> reference_frames(const char* program) {
  Scratch reference;
  EXPECT_EQ(
      e2e::run(e2e::program(program), {{}, reference.environment(), VGA_BIN_DIR, true}).status, 0);
  return e2e::read_frames(reference.frames());
}

struct VideoCase {
  const char* extension;
  const char* codec;
  const char* pixel_format;
  int width, height;
  const char* pixel_aspect;
  // At the centre of each scaled pixel, the largest and the mean difference in any channel;
  // both 0: every pixel exact.
  int worst;
  double mean;
};

class Videos : public testing::TestWithParam<VideoCase> {};

TEST_P(Videos, EveryFrameAtTheExactRateScaledToFourByThree) {
  const VideoCase& c = GetParam();
  std::vector<Frame> frames = reference_frames("embers");
  ASSERT_EQ(frames.size(), 300u);
  Scratch scratch;
  std::string out = scratch.dir() + "/embers." + c.extension;
  e2e::Result r = record_with(scratch, {out, "--", "embers"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("real time"), std::string::npos) << "no progress line off a terminal";

  auto p = probe(out);
  EXPECT_EQ(p["codec_name"], c.codec);
  EXPECT_EQ(p["pix_fmt"], c.pixel_format);
  EXPECT_EQ(p["width"], std::to_string(c.width));
  EXPECT_EQ(p["height"], std::to_string(c.height));
  EXPECT_EQ(p["sample_aspect_ratio"], c.pixel_aspect);
  EXPECT_EQ(p["display_aspect_ratio"], "4:3");
  EXPECT_EQ(p["nb_read_frames"], "300");
  EXPECT_EQ(p["DISPOSITION:default"], "1") << "the one track is the one players play";
  // MP4 keeps the rate as the fraction itself; Matroska counts in milliseconds.
  if (std::string(c.extension) == "mp4") {
    EXPECT_EQ(p["r_frame_rate"], "35043/500");
  }
  EXPECT_NEAR(rational(p["r_frame_rate"]), kRate, 1e-4);
  EXPECT_NEAR(std::stod(p["duration"]), 300 / kRate, 0.0011);

  int worst = 0;
  int64_t total = 0, samples = 0;
  const int across = c.width / 320, down = c.height / 200;
  int decoded = decode(out, c.width, c.height, [&](int n, const std::vector<uint8_t>& rgb) {
    const Frame& f = frames[size_t(std::min(n, 299))];
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        bool centre = x % across == across / 2 && y % down == down / 2;
        if (c.worst > 0 && !centre) continue;
        const uint8_t* want = &f.palette[size_t(f.at(x / across, y / down)) * 3];
        const uint8_t* got = &rgb[(size_t(y) * size_t(c.width) + size_t(x)) * 3];
        for (int k = 0; k < 3; ++k) {
          int difference = std::abs(got[k] - widen6(want[k]));
          worst = std::max(worst, difference);
          total += difference;
          ++samples;
        }
      }
  });
  EXPECT_EQ(decoded, 300);
  EXPECT_LE(worst, c.worst);
  EXPECT_LE(double(total) / double(samples), c.mean);
  EXPECT_TRUE(e2e::read_png(scratch.dir() + "/embers.png").pixels.size() == 64000u);
}

INSTANTIATE_TEST_SUITE_P(
    Record, Videos,
    testing::Values(VideoCase{"mkv", "ffv1", "bgr0", 640, 400, "5:6", 0, 0},
                    // Chroma at half resolution blurs the fire's edges.
                    VideoCase{"mp4", "h264", "yuv420p", 1600, 1200, "1:1", 48, 1.0},
                    VideoCase{"webm", "vp9", "yuv420p", 1600, 1200, "1:1", 48, 1.0}),
    [](const auto& info) { return std::string(info.param.extension); });

TEST(Record, OneScaleKeepsThe320By200PixelsMarkedFiveBySix) {
  Scratch scratch;
  std::string out = scratch.dir() + "/one.mp4";
  e2e::Result r = record_with(scratch, {"--scale", "1", "--frames", "20", out, "--", "hello"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto p = probe(out);
  EXPECT_EQ(p["width"], "320");
  EXPECT_EQ(p["height"], "200");
  EXPECT_EQ(p["sample_aspect_ratio"], "5:6");
  EXPECT_EQ(p["display_aspect_ratio"], "4:3");
}

// hello runs until a key: the recorder ends it, completely recorded, and leaves no key behind.
TEST(Record, FramesAndSecondsEndANeverEndingProgramWithTheRecordingWhole) {
  struct Case {
    std::vector<std::string> options;
    const char* out;
    int frames;
  };
  for (const Case& c :
       {Case{{"--frames", "100"}, "hundred.mp4", 100}, Case{{"--seconds", "1"}, "second.webm", 70},
        Case{{"--frames", "30", "--paced"}, "paced.gif", 30}}) {
    SCOPED_TRACE(c.out);
    Scratch scratch;
    std::string out = scratch.dir() + "/" + c.out;
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {out, "--", "hello"});
    auto start = std::chrono::steady_clock::now();
    // The command line's --paced wins over the environment's.
    e2e::Options o = record_options(scratch, arguments);
    o.environment["VGA_PACE"] = "off";
    e2e::Result r = e2e::run(e2e::program("vga"), o);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(std::to_string(c.frames) + " frames"), std::string::npos) << r.out;
    if (std::string(c.out).ends_with(".gif")) {
      EXPECT_GE(wall, c.frames / kRate * 0.9) << "paced, the run lasts as long as its frames play";
    } else {
      EXPECT_EQ(probe(out)["nb_read_frames"], std::to_string(c.frames));
    }
    e2e::Result status = scratch.vga({"status"});
    EXPECT_NE(status.out.find("held by: nobody"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("keys waiting: 0"), std::string::npos) << status.out;
  }
}

// `vga record OUT -- PROGRAM` started in the background on the scratch machine; its process id.
pid_t start_recording(Scratch& scratch, const std::string& out, const char* program) {
  return e2e::run(e2e::program("vga"), {{"record", out, "--", program},
                                        {{"VGA_MACHINE", scratch.machine()},
                                         {"VGA_MONITOR", "off"},
                                         {"TMPDIR", scratch.dir()}},
                                        VGA_BIN_DIR,
                                        false})
      .status;
}

// Whether the program recorded comes to publish n screens: each adds 2 to the sequence.
bool published(Scratch& scratch, uint32_t n) {
  return e2e::eventually([&] {
    if (!std::filesystem::exists(scratch.machine())) return false;
    pc::MachineFile machine(scratch.machine(), pc::MachineFile::Use::look);
    return std::atomic_ref(machine.state().published_sequence).load() >= 2 * n;
  });
}

// Stopped from outside, the recorder still writes a file that plays for as long as its frames,
// ends the program, and leaves nothing behind.
TEST(Record, InterruptedRecordingIsFinishedAndTheProgramEnded) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    Scratch scratch;
    std::string out = scratch.dir() + "/cut.mp4";
    pid_t pid = start_recording(scratch, out, "hello");
    ASSERT_GT(pid, 0);
    // Stopped once the program has completed some frames.
    ASSERT_TRUE(published(scratch, 20));
    kill(pid, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal_number);

    auto p = probe(out);
    int frames = std::atoi(p["nb_read_frames"].c_str());
    EXPECT_GT(frames, 10);
    EXPECT_NEAR(std::stod(p["duration"]), frames / kRate, 0.0011);
    e2e::Result machine = scratch.vga({"status"});
    EXPECT_NE(machine.out.find("held by: nobody"), std::string::npos) << machine.out;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.dir()))
      left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"cut.mp4", "cut.png", "machine"}));
  }
}

// What can be known before the run is refused before it: the program never starts.
TEST(Record, RefusedBeforeTheProgramRuns) {
  struct Case {
    std::vector<std::string> arguments;  // before "--"
    int status;
    const char* says;
  };
  Scratch scratch;
  const std::string dir = scratch.dir();
  // Outputs that could not be written, the video or the PNG beside it: read-only ones (root
  // too may not replace them), a directory, and links another user planted in a shared
  // directory, which would turn the recording onto a file of their choice.
  for (const char* name : {"/ro.mp4", "/ro-png.png"}) {
    std::ofstream(dir + name) << "old";
    chmod((dir + name).c_str(), 0444);
  }
  std::filesystem::create_directory(dir + "/dir.mp4");
  const std::string shared = dir + "/shared", victim = dir + "/victim";
  std::filesystem::create_directory(shared);
  chmod(shared.c_str(), 01777);
  { std::ofstream(victim) << "victim"; }
  for (const char* name : {"/planted.mp4", "/planted-png.png"}) {
    ASSERT_EQ(symlink(victim.c_str(), (shared + name).c_str()), 0);
    ASSERT_EQ(lchown((shared + name).c_str(), 12345, 12345), 0);
  }
  const std::string too_long = dir + "/" + std::string(256 - 4, 'n') + ".gif";
  for (const Case& c :
       {Case{{dir + "/e.png"}, 2, ".mp4"}, Case{{dir + "/noextension"}, 2, ".webm"},
        Case{{"--scale", "2", dir + "/a.gif"}, 2, "--scale"},
        Case{{"--rate", "60", dir + "/a.gif"}, 2, "--rate is for videos"},
        Case{{dir + "/missing/a.mp4"}, 1, "missing/a.mp4"},
        Case{{dir + "/ro.mp4"}, 1, "ro.mp4: it is read-only; left as it was"},
        Case{{dir + "/ro-png.gif"}, 1, "ro-png.png: it is read-only; left as it was"},
        Case{{dir + "/dir.mp4"}, 1, "dir.mp4: it is a directory"},
        Case{{shared + "/planted.mp4"}, 1, "planted.mp4: it is a link of another"},
        Case{{shared + "/planted-png.mkv"}, 1, "planted-png.png: it is a link of"},
        Case{{too_long}, 1, "File name too long"},
        Case{{"--frames", "0", dir + "/a.mp4"}, 2, "--frames"},
        Case{{"--frames", "5", "--seconds", "1", dir + "/a.mp4"}, 2, "both"}}) {
    SCOPED_TRACE(c.arguments.back());
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--", "/bin/sh", "-c", "touch \"$0\"", dir + "/ran"});
    e2e::Result r = record_with(scratch, arguments);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    struct stat st {};
    EXPECT_NE(stat((dir + "/ran").c_str(), &st), 0) << "the program ran";
  }
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "victim");
}

// Text mode is not in the frames' bytes: the recorder draws it as the monitor does.
TEST(Record, TextModeIsRecordedAsTheMonitorDrawsItWithItsBlinkingCursor) {
  Scratch scratch;
  std::string out = scratch.dir() + "/text.mkv";
  e2e::Result r = record_with(scratch, {out, "--", "textframes", "40"});
  ASSERT_EQ(r.status, 0) << r.err;
  // At 640x400 a text cell is its own 8 by 16 pixels; the cursor is scan lines 13 and 14 of it.
  auto grey = [](const std::vector<uint8_t>& rgb, int x, int y) {
    const uint8_t* p = &rgb[(size_t(y) * 640 + size_t(x)) * 3];
    return p[0] > 0x80 && p[0] == p[1] && p[1] == p[2];
  };
  std::vector<bool> cursor;
  int lit_in_first_cell = -1;
  decode(out, 640, 400, [&](int n, const std::vector<uint8_t>& rgb) {
    cursor.push_back(grey(rgb, 4 * 8 + 4, 13));
    if (n == 0) {
      lit_in_first_cell = 0;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) lit_in_first_cell += grey(rgb, x, y);
    }
  });
  ASSERT_EQ(cursor.size(), 40u);
  EXPECT_GT(lit_in_first_cell, 8) << "the T of Text";
  for (size_t n = 0; n < cursor.size(); ++n) EXPECT_EQ(cursor[n], n % 32 < 16) << "frame " << n;
}

// A program that completes no frame has no screen of its own: the machine shows another's, or
// the one before. Nothing is written, a PNG of that name stays as it was, and one line says why.
TEST(Record, ProgramThatCompletesNoFrameLeavesNoRecordingNorPicture) {
  Scratch scratch;
  std::string png = scratch.dir() + "/none.png";
  { std::ofstream(png) << "kept"; }
  struct Case {
    const char* out;
    std::vector<std::string> program;
    int status;
    std::string says;
  };
  auto expect_nothing_written = [&](const Case& c) {
    SCOPED_TRACE(c.out);
    std::string out = scratch.dir() + "/" + c.out;
    std::vector<std::string> arguments{"--frames", "10", out, "--"};
    arguments.insert(arguments.end(), c.program.begin(), c.program.end());
    e2e::Result r = record_with(scratch, arguments);
    EXPECT_EQ(r.status, c.status);
    // The program may say why too, in its own name.
    EXPECT_EQ(r.err.substr(std::min(r.err.size(), r.err.find("vga record: "))),
              "vga record: " + c.says + "\n")
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
    std::ifstream in(png);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
  };
  {
    e2e::Started hello(
        e2e::run(e2e::program("hello"), {{}, scratch.environment(), VGA_BIN_DIR, false}).status);
    ASSERT_TRUE(e2e::eventually(
        [&] { return scratch.vga({"status"}).out.find("held by: process") != std::string::npos; }));
    for (const Case& c : {Case{"none.mkv",
                               {"banner"},
                               1,
                               "banner completed no frame: the machine is held by process " +
                                   std::to_string(hello.pid()) + ", so there is no recording"},
                          Case{"none.mp4",
                               {"./no-such-program"},
                               127,
                               "cannot run ./no-such-program: No such file or directory, so "
                               "there is no recording"},
                          Case{"none.webm",
                               {"/dev/null"},
                               126,
                               "cannot run /dev/null: Permission denied, so there is no "
                               "recording"}})
      expect_nothing_written(c);
  }
  expect_nothing_written(
      {"none.gif", {"textmode"}, 1, "textmode completed no frame, so there is no recording"});
}

// ---- What the program started ends with the recording ----

// Whether a process runs still: a zombie has ended, only its parent has not said so yet.
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

pid_t pid_in(const std::string& path) {
  std::ifstream in(path);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

// The processes running a command line, by its words.
std::vector<pid_t> running_command(const std::string& words) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "cmdline");
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::replace(line.begin(), line.end(), '\0', ' ');
    pid_t pid = std::atoi(entry.path().filename().c_str());
    if (line == words + " " && running(pid)) found.push_back(pid);
  }
  return found;
}

TEST(Record, FramesEndEverythingTheProgramStarted) {
  Scratch scratch;
  // hello, then a sleep of the shell's: of the recorded program's group, not its process. The
  // length names it, this test's process id in it, as the same test may run elsewhere at once;
  // the file says that hello has ended and the sleep begun.
  std::string began = scratch.dir() + "/began";
  const std::string sleep = "sleep 137." + std::to_string(getpid());
  auto start = std::chrono::steady_clock::now();
  e2e::Result r =
      record_with(scratch, {"--frames", "50", scratch.dir() + "/both.mp4", "--", "/bin/sh", "-c",
                            "./hello; touch \"$0\"; " + sleep + "; :", began});
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st {};
  EXPECT_EQ(stat(began.c_str(), &st), 0) << "hello ended, and the shell went on";
  // Killed, it is gone once the kernel has had it handle the signal; left alone, it would run on
  // for its whole length.
  EXPECT_TRUE(e2e::eventually([&] { return running_command(sleep).empty(); }, 60'000))
      << "the sleep outlived the recording";
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(wall, 137) << "the recording waited for the sleep";
  EXPECT_EQ(probe(scratch.dir() + "/both.mp4")["nb_read_frames"], "50");
}

// At a terminal the program runs in a group of its own and has the terminal while it runs: keys
// typed there reach it, Ctrl-C ends the recording, Ctrl-Z stops it all until fg.
TEST(Record, AtATerminalTheProgramHasItsKeysCtrlCAndCtrlZ) {
  std::string tmux = e2e::find_tool("tmux");
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  Scratch scratch;
  auto in_pane = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-S", scratch.dir() + "/tmux"});
    return e2e::run(tmux, {arguments, {}, "", true});
  };
  auto shows = [&](const std::string& text) {
    return e2e::eventually([&] {
      return in_pane({"capture-pane", "-p"}).out.find(text) != std::string::npos;
    });
  };
  in_pane({"-f", "/dev/null", "new-session", "-d", "-x", "120", "-y", "30", "-c", VGA_BIN_DIR,
           "env -i PATH=/usr/bin:/bin TERM=tmux-256color HISTFILE=/dev/null HOME=" + scratch.dir() +
               " 'PS1=$ ' VGA_MACHINE=" + scratch.machine() + " bash --norc --noprofile -i"});
  struct Stop {
    std::function<void()> kill;
    ~Stop() { kill(); }
  } stop{[&] { in_pane({"kill-server"}); }};
  ASSERT_TRUE(shows("$"));
  auto record = [&](const std::string& name) {
    std::string out = scratch.dir() + "/" + name;
    in_pane({"send-keys", "-l",
             "./vga record --paced --scale 1 " + out + " -- ./hello; echo \"status $?\""});
    in_pane({"send-keys", "Enter"});
    struct stat st {};
    return e2e::eventually([&] { return stat(out.c_str(), &st) == 0; });
  };

  // Each step's words are its own: what earlier steps left on the screen cannot pass for them.
  ASSERT_TRUE(record("key.mp4"));
  in_pane({"send-keys", "x"});
  EXPECT_TRUE(shows("key.mp4 (H.264")) << "the key did not reach hello";
  EXPECT_TRUE(shows("status 0"));

  ASSERT_TRUE(record("ctrl-c.mp4"));
  in_pane({"send-keys", "C-c"});
  EXPECT_TRUE(shows("status 130"));
  EXPECT_TRUE(shows("interrupted (Interrupt)"));

  ASSERT_TRUE(record("ctrl-z.mp4"));
  in_pane({"send-keys", "C-z"});
  EXPECT_TRUE(shows("Stopped"));
  EXPECT_TRUE(shows("status 148"));
  in_pane({"send-keys", "fg", "Enter"});
  in_pane({"send-keys", "x"});
  EXPECT_TRUE(shows("ctrl-z.mp4 (H.264")) << "continued by fg, hello took the key";
  EXPECT_NE(scratch.vga({"status"}).out.find("held by: nobody"), std::string::npos);
}

// Killed outright, the recorder leaves nothing running and a file that plays to within about a
// second of the kill, in every format.
TEST(Record, KilledRecorderTakesItsProgramAndLeavesAFileThatPlays) {
  for (const char* extension : {"mp4", "webm", "mkv", "gif"}) {
    SCOPED_TRACE(extension);
    Scratch scratch;
    std::string out = scratch.dir() + "/killed." + extension;
    std::string pid_file = scratch.dir() + "/hello.pid";
    // Paced, so that its frames count its time, 70 a second: at a size that every encoder
    // keeps up with on a busy machine.
    std::vector<std::string> arguments{
        "--paced", out, "--", "/bin/sh", "-c", "./hello & echo $! > \"$0\"; wait", pid_file};
    if (std::string(extension) != "gif") arguments.insert(arguments.begin(), {"--scale", "1"});
    pid_t recorder =
        e2e::run(e2e::program("vga"), record_options(scratch, arguments, false)).status;
    ASSERT_GT(recorder, 0);
    // The file is begun beside OUT, at the first frame, and takes its name a second later.
    auto begun = [&] {
      for (const auto& entry : std::filesystem::directory_iterator(scratch.dir()))
        if (entry.path().filename().string().starts_with(".killed.")) return true;
      return std::filesystem::exists(out);
    };
    ASSERT_TRUE(e2e::eventually([&] { return begun() && pid_in(pid_file); }));
    // Its frames are its time: 2.5 s of them, however long a loaded machine takes over them.
    auto completed = [&] {
      pc::MachineFile machine(scratch.machine(), pc::MachineFile::Use::look);
      return std::atomic_ref(machine.state().frames_completed).load();
    };
    ASSERT_TRUE(e2e::eventually([&] { return completed() >= uint32_t(2.5 * kRate); }));
    kill(recorder, SIGKILL);
    ASSERT_EQ(waitpid(recorder, nullptr, 0), recorder);
    pid_t hello = pid_in(pid_file);
    EXPECT_TRUE(e2e::eventually([&] { return !running(hello); })) << "hello runs on";
    double lasted = completed() / kRate;
    EXPECT_TRUE(e2e::eventually(
        [&] { return scratch.vga({"status"}).out.find("held by: nobody") != std::string::npos; }));
    double played = 0;
    if (std::string(extension) == "gif") {
      Gif gif = read_gif(out);
      for (const GifFrame& g : gif.frames) played += g.delay / 100.0;
      EXPECT_FALSE(gif.frames.empty());
    } else {
      played = std::atoi(probe(out)["nb_read_frames"].c_str()) / kRate;
    }
    // What it had not written whole: the fragment or cluster begun, a second at most, and the
    // frames the encoder still held (VP9 looks ahead a third of a second).
    EXPECT_GT(played, lasted - 1.5) << "of " << lasted << " s";
    EXPECT_LT(played, lasted + 0.2);
  }
}

// ---- Each frame recorded with its own screen ----

// The whole screens a program completes, from a run of its own.
std::vector<pc::Screen> reference_screens(const std::string& program,
                                          const std::vector<std::string>& arguments) {
  Scratch reference;
  auto env = reference.environment();
  env["VGA_FRAMES_SCREEN"] = "on";
  EXPECT_EQ(e2e::run(e2e::program(program), {arguments, env, VGA_BIN_DIR, true}).status, 0);
  std::ifstream in(reference.frames(), std::ios::binary);
  std::vector<pc::Screen> screens;
  auto record = std::make_unique<pc::ScreenRecord>();
  while (in.read(reinterpret_cast<char*>(record.get()), sizeof *record)) {
    EXPECT_EQ(std::memcmp(record->tag, pc::kScreenRecordTag, sizeof record->tag), 0);
    screens.push_back(record->screen);
  }
  return screens;
}

// The screen as the monitor shows it, n refreshes into the run, 640x400 as 0xRRGGBB: mode 13h's
// pixels doubled, text with its cursor when lit.
std::vector<uint32_t> monitor_picture(const pc::Screen& screen, int n) {
  view::RgbPicture picture;
  view::render_rgb(screen, picture);
  if (screen.mode == pc::kModeGraphics) {
    std::vector<uint32_t> doubled(640 * 400);
    for (size_t i = 0; i < doubled.size(); ++i)
      doubled[i] = picture.pixels[(i / 640 / 2) * 320 + i % 640 / 2];
    return doubled;
  }
  if (view::cursor_lit(n * pc::retrace::kPeriodNs)) {
    view::Cursor c = view::text_cursor(screen);
    for (int y = 0; y < view::kCursorLines; ++y)
      for (int x = 0; x < 8; ++x)
        picture.pixels[size_t(c.row * 16 + view::kCursorFirstLine + y) * 640 +
                       size_t(c.column * 8 + x)] = c.colour;
  }
  return picture.pixels;
}

uint32_t rgb_at(const std::vector<uint8_t>& rgb, size_t i) {
  return uint32_t(rgb[i * 3]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
}

class ModeFrames : public testing::TestWithParam<const char*> {};

// A program that changes mode and text every frame: every frame is recorded with its own screen,
// and its own time, from the first recorded on.
TEST_P(ModeFrames, EveryFrameIsRecordedWithTheScreenOfItsOwnMoment) {
  const std::string extension = GetParam();
  // From frame 9 to 56: the cursor lit, dark, lit and dark again.
  constexpr int kFrames = 56, kFrom = 9, kRecorded = kFrames - kFrom + 1;
  std::vector<pc::Screen> screens = reference_screens("modeframes", {std::to_string(kFrames)});
  ASSERT_EQ(screens.size(), size_t(kFrames));
  Scratch scratch;
  std::string out = scratch.dir() + "/modes." + extension;
  e2e::Result r = record_with(
      scratch, {"--from", std::to_string(kFrom), out, "--", "modeframes", std::to_string(kFrames)});
  ASSERT_EQ(r.status, 0) << r.err;

  if (extension == "gif") {
    Gif gif = read_gif(out);
    ASSERT_EQ(gif.width, 640);
    ASSERT_EQ(gif.height, 400);
    int64_t start = 0;
    for (size_t j = 0; j < gif.frames.size(); ++j) {
      int n = kFrom - 1 + frame_on_screen(start, kRecorded, j + 1 == gif.frames.size());
      std::vector<uint32_t> want = monitor_picture(screens[size_t(n)], n);
      size_t wrong = 0;
      for (size_t i = 0; i < want.size(); ++i) wrong += rgb_at(gif.frames[j].canvas, i) != want[i];
      EXPECT_EQ(wrong, 0u) << "GIF picture " << j << " against frame " << n + 1;
      start += gif.frames[j].delay;
    }
    return;
  }
  const bool lossless = extension == "mkv";
  int width = lossless ? 640 : 1600, height = lossless ? 400 : 1200;
  int decoded = decode(out, width, height, [&](int k, const std::vector<uint8_t>& rgb) {
    ASSERT_LT(k, kRecorded);
    int n = kFrom - 1 + k;
    const pc::Screen& screen = screens[size_t(n)];
    bool graphics = screen.mode == pc::kModeGraphics;
    if (!lossless) {
      // Lossy: the mode by a coarse measure, the bright screen against the dark one.
      int64_t red = 0;
      for (size_t i = 0; i < rgb.size(); i += 3) red += rgb[i];
      EXPECT_EQ(red / int64_t(rgb.size() / 3) > 128, graphics) << "frame " << n + 1;
      return;
    }
    // Lossless, at the VGA's own 640x400: exact at every pixel in either mode.
    std::vector<uint32_t> want = monitor_picture(screen, n);
    size_t wrong = 0;
    for (size_t i = 0; i < want.size(); ++i) wrong += rgb_at(rgb, i) != want[i];
    EXPECT_EQ(wrong, 0u) << "frame " << n + 1;
  });
  EXPECT_EQ(decoded, kRecorded);
}

INSTANTIATE_TEST_SUITE_P(Record, ModeFrames, testing::Values("mkv", "mp4", "webm", "gif"),
                         [](const auto& info) { return std::string(info.param); });

// ---- Any frame or stretch of a run ----

// A video's frame as the frame of the run it shows: each pixel a block, every one exact.
size_t pixels_unlike(const std::vector<uint8_t>& rgb, int width, int height, const Frame& frame) {
  size_t wrong = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* want = &frame.palette[size_t(frame.at(x * 320 / width, y * 200 / height)) * 3];
      const uint8_t* got = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
      wrong += got[0] != widen6(want[0]) || got[1] != widen6(want[1]) || got[2] != widen6(want[2]);
    }
  return wrong;
}

e2e::Result shoot(const Scratch& scratch, int frame, const std::string& out,
                  const std::vector<std::string>& command) {
  std::vector<std::string> arguments{"shot", "--frame", std::to_string(frame), out, "--"};
  arguments.insert(arguments.end(), command.begin(), command.end());
  return e2e::run(e2e::program("vga"),
                  {arguments, {{"VGA_MACHINE", scratch.machine()}}, VGA_BIN_DIR, true});
}

// A PNG of mode 13h as vga shot writes the frame: its indices under its palette.
void expect_png_of(const std::string& path, const Frame& want) {
  e2e::Png png = e2e::read_png(path);
  ASSERT_EQ(png.pixels.size(), 64000u);
  EXPECT_TRUE(std::equal(png.pixels.begin(), png.pixels.end(), want.pixels.begin()));
  ASSERT_EQ(png.palette.size(), 256u);
  for (size_t i = 0; i < 256; ++i)
    for (size_t c = 0; c < 3; ++c)
      ASSERT_EQ(png.palette[i][c], widen6(want.palette[i * 3 + c])) << "entry " << i;
}

// The program goes on past the frame while it is being ended: the shot is of the frame itself.
TEST(Shot, FrameOfARunIsThatFrameExactlyInPixelsAndPaletteInEitherMode) {
  std::vector<Frame> frames = reference_frames("banner");
  ASSERT_EQ(frames.size(), 2000u);
  Scratch scratch;
  for (int n : {1, 640, 1999, 2000}) {
    SCOPED_TRACE(n);
    std::string out = scratch.dir() + "/frame.png";
    e2e::Result r = shoot(scratch, n, out, {"banner"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    expect_png_of(out, frames[size_t(n - 1)]);
    EXPECT_NE(scratch.vga({"status"}).out.find("held by: nobody"), std::string::npos);
    // The machine is left at the frame shot, not at one the program went on to.
    std::string after = scratch.dir() + "/after.png";
    ASSERT_EQ(scratch.vga({"shot", after}).status, 0);
    expect_png_of(after, frames[size_t(n - 1)]);
  }
  // Text mode and mode 13h by turns: each frame's shot is the PNG vga shot makes of its screen.
  std::vector<pc::Screen> screens = reference_screens("modeframes", {"48"});
  ASSERT_EQ(screens.size(), 48u);
  for (int n : {7, 8}) {
    SCOPED_TRACE(n);
    std::string out = scratch.dir() + "/mode.png";
    e2e::Result r = shoot(scratch, n, out, {"modeframes", "48"});
    ASSERT_EQ(r.status, 0) << r.err;
    view::IndexedPicture want;
    view::render_indexed(screens[size_t(n - 1)], want);
    // A program that reads no key runs on to its end: the machine is put back at the frame.
    std::string after = scratch.dir() + "/after.png";
    ASSERT_EQ(scratch.vga({"shot", after}).status, 0);
    for (const std::string& path : {out, after}) {
      e2e::Png png = e2e::read_png(path);
      EXPECT_EQ(png.width, want.width);
      EXPECT_EQ(png.height, want.height);
      EXPECT_TRUE(png.pixels == want.pixels) << path;
      EXPECT_TRUE(png.palette == want.palette) << path;
    }
  }
}

// Asked for a frame the run never reaches, nothing is written, and a file there stays as it was.
TEST(Shot, FrameBeyondTheRunLeavesNoPictureAndSaysHowFarItWent) {
  Scratch scratch;
  std::string out = scratch.dir() + "/kept.png";
  { std::ofstream(out) << "kept"; }
  struct Case {
    int frame;
    const char* program;
    std::string says;
  };
  for (const Case& c : {Case{301, "embers", "embers completed 300 frames, and none from frame 301"},
                        Case{1, "textmode", "textmode completed no frame"}}) {
    SCOPED_TRACE(c.program);
    e2e::Result r = shoot(scratch, c.frame, out, {c.program});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "vga shot: " + c.says + ", so there is no picture; " + out + " is left as it was\n");
    std::ifstream in(out);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
  }
  Scratch record;
  std::string video = record.dir() + "/late.mp4";
  e2e::Result r = record_with(record, {"--from", "301", video, "--", "embers"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("embers completed 300 frames, and none from frame 301, so there is no "
                       "recording"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(video));
}

// Frame k of a file at R frames a second is frame floor(k * 70.086 / R) of the stretch recorded,
// from --from on: every one exact in the lossless video, the file as long as the stretch.
TEST(Record, FromAndRateTakeEachFrameOfTheStretchOnScreenAtItsTimeExactly) {
  std::vector<Frame> frames = reference_frames("banner");
  ASSERT_EQ(frames.size(), 2000u);
  struct Case {
    const char* rate;  // as given; empty: the display's
    const char* said;  // as the recorder says it is stored
    int64_t frames_a_second, seconds;
    int from, span;
  };
  for (const Case& c :
       {Case{"", "", 70086, 1000, 600, 300}, Case{"60.000", "60", 60, 1, 600, 300},
        Case{"29.97", "29.97", 2997, 100, 1500, 500}, Case{"24", "24", 24, 1, 1, 300},
        Case{"30000/1001", "30000/1001", 30000, 1001, 1, 100}}) {
    SCOPED_TRACE(std::string("rate ") + c.rate + " from " + std::to_string(c.from));
    Scratch scratch;
    std::string out = scratch.dir() + "/stretch.mkv";
    std::vector<std::string> arguments{"--from", std::to_string(c.from), "--frames",
                                       std::to_string(c.span)};
    if (*c.rate) arguments.insert(arguments.end(), {"--rate", c.rate});
    arguments.insert(arguments.end(), {out, "--", "banner"});
    e2e::Result r = record_with(scratch, arguments);
    ASSERT_EQ(r.status, 0) << r.err;
    // Frame k shows the stretch's frame k * 70086 * seconds / (1000 * frames_a_second).
    std::vector<int> shown;
    for (int64_t k = 0;; ++k) {
      int64_t n = k * 70086 * c.seconds / (1000 * c.frames_a_second);
      if (n >= c.span) break;
      shown.push_back(c.from - 1 + int(n));
    }
    auto p = probe(out);
    EXPECT_EQ(p["nb_read_frames"], std::to_string(shown.size()));
    double rate = double(c.frames_a_second) / double(c.seconds);
    EXPECT_NEAR(rational(p["r_frame_rate"]), rate, 1e-3);
    EXPECT_NEAR(std::stod(p["duration"]), double(shown.size()) / rate, 0.0011);
    EXPECT_NEAR(std::stod(p["duration"]), c.span / kRate, 1 / rate);
    int decoded = decode(out, 640, 400, [&](int k, const std::vector<uint8_t>& rgb) {
      ASSERT_LT(size_t(k), shown.size());
      EXPECT_EQ(pixels_unlike(rgb, 640, 400, frames[size_t(shown[size_t(k)])]), 0u)
          << "file frame " << k << " against frame " << shown[size_t(k)] + 1;
    });
    EXPECT_EQ(decoded, int(shown.size()));
    if (*c.rate) {
      EXPECT_NE(r.out.find(std::string(" at ") + c.said + " a second"), std::string::npos) << r.out;
    }
    expect_png_of(scratch.dir() + "/stretch.png", frames[size_t(shown.back())]);
  }
}

// Ended at its length, the program runs on a little while it takes the key: the PNG is the
// recording's last frame all the same, paced or not.
TEST(Record, PngOfARecordingOfKnownLengthIsItsLastFrame) {
  std::vector<Frame> frames = reference_frames("banner");
  ASSERT_EQ(frames.size(), 2000u);
  struct Case {
    std::vector<std::string> options;
    int last;  // the run's frame, from 1
  };
  for (const Case& c : {Case{{"--frames", "1"}, 1}, Case{{"--frames", "500"}, 500},
                        Case{{"--seconds", "2"}, 140}, Case{{"--paced", "--frames", "100"}, 100}}) {
    SCOPED_TRACE(c.last);
    Scratch scratch;
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {scratch.dir() + "/known.gif", "--", "banner"});
    e2e::Result r = record_with(scratch, arguments);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("the recording's last frame in " + scratch.dir() + "/known.png"),
              std::string::npos)
        << r.out;
    expect_png_of(scratch.dir() + "/known.png", frames[size_t(c.last - 1)]);
  }
}

// The picture beside an interrupted recording is its last frame, not the screen the program had
// reached by the time the signal ended it.
TEST(Record, InterruptedRecordingsPngIsItsLastFrame) {
  std::vector<Frame> frames = reference_frames("banner");
  Scratch scratch;
  std::string out = scratch.dir() + "/cut.mkv";
  pid_t pid = start_recording(scratch, out, "banner");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(published(scratch, 200));
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
  int recorded = std::atoi(probe(out)["nb_read_frames"].c_str());
  ASSERT_GT(recorded, 0);
  ASSERT_LE(size_t(recorded), frames.size());
  expect_png_of(scratch.dir() + "/cut.png", frames[size_t(recorded - 1)]);
}

TEST(Record, SixtyFramesASecondOfBannerLastAsLongAsItsRun) {
  Scratch scratch;
  std::string out = scratch.dir() + "/sixty.mp4";
  e2e::Result r = record_with(scratch, {"--rate", "60", out, "--", "banner"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("1713 frames, 28.550 s at 60 a second (the run's frames 1 to 2000)"),
            std::string::npos)
      << r.out;
  auto p = probe(out);
  EXPECT_EQ(p["r_frame_rate"], "60/1");
  EXPECT_EQ(p["nb_read_frames"], "1713");
  EXPECT_NEAR(std::stod(p["duration"]), 28.55, 1e-6);
}

// ---- Failures said, and what became of the file ----

TEST(Record, EncoderThatDoesNotTakeItsSettingsIsRefusedBeforeTheProgramRuns) {
  Scratch scratch;
  std::string out = scratch.dir() + "/refused.mp4";
  e2e::Options o =
      record_options(scratch, {out, "--", "/bin/sh", "-c", "touch \"$0\"", scratch.dir() + "/ran"});
  o.environment["LD_PRELOAD"] = VGA_UNTAKEN_OPTION;
  o.environment["ASAN_OPTIONS"] = "verify_asan_link_order=0";
  e2e::Result r = e2e::run(e2e::program("vga"), o);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("libx264 does not take the options no-such-option=1"), std::string::npos)
      << r.err;
  struct stat st {};
  EXPECT_NE(stat((scratch.dir() + "/ran").c_str(), &st), 0) << "the program ran";
  EXPECT_NE(stat(out.c_str(), &st), 0);
}

// A file grown past its limit fails its writes as a full disk does (the recorder ignores
// SIGXFSZ): what was written whole is kept and plays to the count said, in every format.
TEST(Record, FullDiskKeepsWhatWasWrittenWholeAndPlayable) {
  struct Case {
    const char* extension;
    int limit_kb;  // a few of banner's first seconds fit, not all of it
    const char* unit;
  };
  for (const Case& c : {Case{"mp4", 4000, " frames"}, Case{"webm", 8000, " frames"},
                        Case{"mkv", 8000, " frames"}, Case{"gif", 1500, " pictures"}}) {
    SCOPED_TRACE(c.extension);
    Scratch scratch;
    std::string out = scratch.dir() + "/full." + c.extension;
    e2e::Options o = record_options(scratch, {out, "--", "banner"});
    o.arguments.insert(o.arguments.begin(),
                       {"-c", "ulimit -f " + std::to_string(c.limit_kb) + "; exec \"$0\" \"$@\"",
                        e2e::program("vga")});
    e2e::Result r = e2e::run("/bin/sh", o);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write " + out + ": File too large"), std::string::npos) << r.err;
    size_t said = r.err.find("vga record: the ");
    ASSERT_NE(said, std::string::npos) << r.err;
    int count = std::atoi(r.err.c_str() + said + 16);
    EXPECT_NE(r.err.find(std::to_string(count) + c.unit), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kept in " + out + ", playable"), std::string::npos) << r.err;
    EXPECT_GT(count, 0);
    EXPECT_LT(count, 2000);
    EXPECT_EQ(probe(out)["nb_read_frames"], std::to_string(count));
    EXPECT_LE(std::filesystem::file_size(out), size_t(c.limit_kb) * 1024);
    if (std::string(c.extension) == "gif") {
      EXPECT_EQ(read_gif(out).frames.size(), size_t(count));
    }
    EXPECT_NE(scratch.vga({"status"}).out.find("held by: nobody"), std::string::npos);
  }
}

// A file of frames as a program would write them: one whole black screen, then, when asked, a
// record that is not one.
void write_screen_records(const std::string& path, bool then_bad) {
  auto record = std::make_unique<pc::ScreenRecord>();
  std::memcpy(record->tag, pc::kScreenRecordTag, sizeof record->tag);
  record->screen.mode = pc::kModeGraphics;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(record.get()), sizeof *record);
  if (!then_bad) return;
  std::memcpy(record->tag, "NOTATAG!", sizeof record->tag);
  out.write(reinterpret_cast<const char*>(record.get()), sizeof *record);
}

TEST(Record, FailedRecordingSaysWhetherItsFileIsKeptOrRemoved) {
  Scratch scratch;
  // One whole screen, then a record that is not one.
  std::string bad = scratch.dir() + "/bad";
  write_screen_records(bad, true);
  std::string old = scratch.dir() + "/old.mkv";
  { std::ofstream(old) << "old"; }
  struct Case {
    const char* out;
    std::vector<std::string> command;
    bool size_limited;  // to 200 kB a file, which the lossless video's first cluster outgrows
    const char* says;
    std::string left;  // what is said of the file; empty for kept, with its one frame
  };
  for (const Case& c : {
           Case{"bad.mkv",
                {"/bin/sh", "-c", "cat \"$0\" >> \"$VGA_FRAMES\"", bad},
                false,
                "out of step",
                ""},
           Case{"big.mkv",
                {"embers"},
                true,
                "File too large",
                "nothing playable was written, so there is no " + scratch.dir() + "/big.mkv"},
           Case{"old.mkv",
                {"embers"},
                true,
                "File too large",
                "nothing playable was written; " + old + " is left as it was"},
       }) {
    SCOPED_TRACE(c.out);
    std::string out = scratch.dir() + "/" + c.out;
    std::vector<std::string> arguments{out, "--"};
    arguments.insert(arguments.end(), c.command.begin(), c.command.end());
    e2e::Options o = record_options(scratch, arguments);
    std::string vga = e2e::program("vga");
    if (c.size_limited) {
      o.arguments.insert(o.arguments.begin(), {"-c", "ulimit -f 400; exec \"$0\" \"$@\"", vga});
      vga = "/bin/sh";
    }
    e2e::Result r = e2e::run(vga, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    if (c.left.empty()) {
      EXPECT_NE(r.err.find("the 1 frame recorded till then is kept in " + out + ", playable"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(probe(out)["nb_read_frames"], "1");
    } else {
      EXPECT_NE(r.err.find(c.left), std::string::npos) << r.err;
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.dir()))
      files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"bad", "bad.mkv", "machine", "old.mkv"}))
        << "nothing left beside them";
  }
  std::ifstream in(old);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
}

// A network mount may fail a file's closing when every byte is written: the file is whole, and
// said to be, in every format.
TEST(Record, FileWhoseClosingFailsIsKeptWholeAndSaidSo) {
  for (const char* extension : {"gif", "mp4", "mkv"}) {
    SCOPED_TRACE(extension);
    Scratch scratch;
    std::string out = std::filesystem::canonical(scratch.dir()).string() + "/closed." + extension;
    e2e::Options o = record_options(scratch, {"--frames", "50", out, "--", "banner"});
    o.environment["LD_PRELOAD"] = VGA_FAULTY_IO;
    o.environment["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    o.environment["VGA_TEST_FAILED_CLOSE"] = out;
    e2e::Result r = e2e::run(e2e::program("vga"), o);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("vga record: cannot write " + out + ": Input/output error\n"),
              std::string::npos)
        << r.err;
    size_t said = r.err.find("vga record: the ");
    ASSERT_NE(said, std::string::npos) << r.err;
    int count = std::atoi(r.err.c_str() + said + 16);
    std::string unit = std::string(extension) == "gif" ? " pictures" : " frames";
    EXPECT_NE(r.err.find(std::to_string(count) + unit), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("recorded are kept in " + out + ", whole and playable"), std::string::npos)
        << r.err;
    EXPECT_EQ(probe(out)["nb_read_frames"], std::to_string(count));
    if (std::string(extension) == "gif") {
      EXPECT_EQ(read_gif(out).frames.size(), size_t(count));
      EXPECT_GT(count, 1);
    } else {
      EXPECT_EQ(count, 50);
    }
  }
}

// A recording that fails mid-way, run by a script at a terminal: the script has its terminal
// back to read from.
TEST(Record, FailedRecordingGivesTheTerminalBack) {
  Scratch scratch;
  std::string bad = scratch.dir() + "/bad";
  write_screen_records(bad, true);
  std::string script =
      "echo start; \"$0\" record \"$1\" -- /bin/sh -c 'cat \"$0\" >> "
      "\"$VGA_FRAMES\"; exec sleep 10' \"$2\"; echo \"status $?\"; read line; "
      "echo \"read: $line\"";
  e2e::Result r =
      e2e::run_on_terminal("/bin/sh",
                           {{"-c", script, e2e::program("vga"), scratch.dir() + "/bad.mkv", bad},
                            {{"VGA_MACHINE", scratch.machine()}, {"VGA_MONITOR", "off"}},
                            "",
                            true},
                           "hello\n");
  EXPECT_NE(r.out.find("out of step"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("status 1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("read: hello"), std::string::npos) << r.out;
}

// Into a pipe every format is written as it goes, with no going back, and the reader gets it all.
TEST(Record, VideoIntoAPipeIsWhole) {
  for (const char* extension : {"mp4", "webm", "mkv"}) {
    SCOPED_TRACE(extension);
    Scratch scratch;
    std::string fifo = scratch.dir() + "/piped." + extension, copy = scratch.dir() + "/copy";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    e2e::Started reader(
        e2e::run("/bin/sh", {{"-c", "cat \"$0\" > \"$1\"", fifo, copy}, {}, "", false}).status);
    e2e::Result r = record_with(scratch, {"--frames", "50", "--scale", "1", fifo, "--", "banner"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(reader.wait(), 0);
    EXPECT_EQ(probe(copy)["nb_read_frames"], "50");
    EXPECT_EQ(e2e::read_png(scratch.dir() + "/piped.png").width, 320);
  }
}

// The PNG beside a recording is a name the recorder chose: a link there is replaced, and the
// file it names is not touched.
TEST(Record, PngBesideARecordingReplacesALinkThereNotWhatItNames) {
  Scratch scratch;
  std::string victim = scratch.dir() + "/victim";
  { std::ofstream(victim) << "victim"; }
  std::string png = scratch.dir() + "/linked.png";
  ASSERT_EQ(symlink(victim.c_str(), png.c_str()), 0);
  e2e::Result r =
      record_with(scratch, {"--frames", "3", scratch.dir() + "/linked.gif", "--", "banner"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "victim");
  EXPECT_FALSE(std::filesystem::is_symlink(png));
  EXPECT_EQ(e2e::read_png(png).width, 320);
}

// Names as long as the directory takes are recorded, the PNG's too; one longer is refused
// before the program runs (RefusedBeforeTheProgramRuns).
TEST(Record, NameAsLongAsTheDirectoryTakesIsRecorded) {
  for (const char* extension : {".gif", ".mp4"}) {
    SCOPED_TRACE(extension);
    Scratch scratch;
    std::string name = std::string(255 - 4, 'n');
    std::string out = scratch.dir() + "/" + name + extension;
    e2e::Result r = record_with(scratch, {"--frames", "3", out, "--", "banner"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_TRUE(std::filesystem::exists(scratch.dir() + "/" + name + ".png"));
    for (const auto& entry : std::filesystem::directory_iterator(scratch.dir()))
      EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
  }
}

// A recorder killed before its file holds a whole piece leaves no temporary file behind: its
// guard removes it, as it ends the program; one ended by a signal keeps what it recorded.
TEST(Record, RecorderEndedBeforeItsFileIsInPlaceLeavesNoTemporary) {
  for (int signal_number : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal_number));
    Scratch scratch;
    std::string one = scratch.dir() + "/one", out = scratch.dir() + "/early.mkv";
    write_screen_records(one, false);
    e2e::Started recorder(
        e2e::run(e2e::program("vga"),
                 record_options(scratch,
                                {out, "--", "/bin/sh", "-c",
                                 "cat \"$0\" >> \"$VGA_FRAMES\"; exec sleep 60", one},
                                false))
            .status);
    auto temporaries = [&] {
      int n = 0;
      for (const auto& entry : std::filesystem::directory_iterator(scratch.dir()))
        n += entry.path().filename().string().starts_with(".early.mkv.");
      return n;
    };
    ASSERT_TRUE(e2e::eventually([&] { return temporaries() == 1; }));
    kill(recorder.pid(), signal_number);
    recorder.wait();
    EXPECT_TRUE(e2e::eventually([&] { return temporaries() == 0; }));
    EXPECT_EQ(std::filesystem::exists(out), signal_number == SIGTERM);
  }
}

}  // namespace
