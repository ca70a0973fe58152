// record.cpp -- `vga record`: a program run unpaced, its frames kept as an animated GIF.
#include "tools/record.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "pc/frame.h"
#include "pc/palette.h"
#include "pc/retrace.h"
#include "tools/shot.h"

namespace tools {

namespace {

constexpr size_t kPixels = 64000, kPalette = 768, kFrameBytes = kPixels + kPalette;
constexpr int64_t kCentisecondNs = 10'000'000;
constexpr int kMinimumDelay = 2;  // browsers show shorter delays as ten centiseconds

struct Frame {
  std::array<uint8_t, kPixels> pixels;
  std::array<uint8_t, kPalette> palette;
};

std::string errno_text() { return std::strerror(errno); }

class FramesFile {
 public:
  explicit FramesFile(const std::string& path) : path_(path) {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0)
      throw std::runtime_error("cannot read " + path + ": " + errno_text());
    count_ = int(size_t(st.st_size) / kFrameBytes);
  }
  ~FramesFile() { close(fd_); }
  FramesFile(const FramesFile&) = delete;
  FramesFile& operator=(const FramesFile&) = delete;

  int count() const { return count_; }
  void read(int index, Frame& frame) const {
    iovec parts[2] = {{frame.pixels.data(), kPixels}, {frame.palette.data(), kPalette}};
    if (preadv(fd_, parts, 2, off_t(index) * off_t(kFrameBytes)) != ssize_t(kFrameBytes))
      throw std::runtime_error("cannot read frame " + std::to_string(index + 1) + " of " + path_);
  }

 private:
  std::string path_;
  int fd_ = -1;
  int count_ = 0;
};

struct ColourMap {
  std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> map{nullptr, GifFreeMapObject};
  explicit ColourMap(const std::array<uint8_t, kPalette>& palette) {
    map.reset(GifMakeMapObject(256, nullptr));
    if (!map) throw std::runtime_error("out of memory");
    for (int i = 0; i < 256; ++i)
      map->Colors[i] = {pc::widen6(palette[3 * i]), pc::widen6(palette[3 * i + 1]),
                        pc::widen6(palette[3 * i + 2])};
  }
};

struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
};

// Which pixels look different from one frame to the next: another index, or an index whose
// colour changed.
class Difference {
 public:
  Difference(const Frame& before, const Frame& after) : before_(before), after_(after) {
    for (int i = 0; i < 256; ++i)
      entry_changed_[i] = std::memcmp(&before.palette[3 * i], &after.palette[3 * i], 3) != 0;
  }
  bool at(size_t i) const {
    uint8_t p = after_.pixels[i];
    return p != before_.pixels[i] || entry_changed_[p];
  }
  Rect bounds() const {
    int x0 = 320, x1 = -1, y0 = 200, y1 = -1;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        if (at(size_t(y) * 320 + size_t(x))) {
          x0 = std::min(x0, x);
          x1 = std::max(x1, x);
          y0 = std::min(y0, y);
          y1 = std::max(y1, y);
        }
    if (x1 < 0) return {};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  }

 private:
  const Frame& before_;
  const Frame& after_;
  bool entry_changed_[256];
};

class GifWriter {
 public:
  GifWriter(const std::string& path, const Frame& first)
      : path_(path), first_(first.palette), global_(first.palette) {
    // Opened here rather than by giflib, so that the picture gets the user's usual permissions.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw std::runtime_error("cannot write " + path + ": " + errno_text());
    int error = 0;
    gif_ = EGifOpenFileHandle(fd, &error);
    if (!gif_) {
      close(fd);
      throw std::runtime_error("cannot write " + path + ": " + GifErrorString(error));
    }
    EGifSetGifVersion(gif_, true);
    gif_->AspectByte = 38;  // (38 + 15) / 64: pixels 5 wide to 6 high, as on a 4:3 monitor
    check(EGifPutScreenDesc(gif_, 320, 200, 8, 0, global_.map.get()));
    // Played over and over, as the browser's picture of a running program.
    static const GifByteType kLoop[] = {1, 0, 0};
    check(EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE));
    check(EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0"));
    check(EGifPutExtensionBlock(gif_, sizeof kLoop, kLoop));
    check(EGifPutExtensionTrailer(gif_));
  }
  ~GifWriter() {
    if (gif_) EGifCloseFile(gif_, nullptr);
  }
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // The rectangle of a frame, shown for delay centiseconds, drawn over before (none for the
  // first). Inside the rectangle, pixels that do not change are left transparent when an index
  // is free for it: long runs of it cost next to nothing.
  void put(const Frame& frame, const Frame* before, Rect rect, int delay) {
    rows_.resize(size_t(rect.width) * size_t(rect.height));
    for (int y = 0; y < rect.height; ++y)
      std::memcpy(&rows_[size_t(y) * rect.width],
                  &frame.pixels[size_t(rect.top + y) * 320 + size_t(rect.left)],
                  size_t(rect.width));
    int transparent =
        before ? clear_unchanged(Difference(*before, frame), rect) : NO_TRANSPARENT_COLOR;
    GraphicsControlBlock control{DISPOSE_DO_NOT, false, delay, transparent};
    GifByteType extension[4];
    size_t length = EGifGCBToExtension(&control, extension);
    check(EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, int(length), extension));
    std::unique_ptr<ColourMap> local;
    if (frame.palette != first_) local = std::make_unique<ColourMap>(frame.palette);
    check(EGifPutImageDesc(gif_, rect.left, rect.top, rect.width, rect.height, false,
                           local ? local->map.get() : nullptr));
    for (int y = 0; y < rect.height; ++y)
      check(EGifPutLine(gif_, &rows_[size_t(y) * rect.width], rect.width));
  }

  void finish() {
    int error = 0;
    GifFileType* gif = gif_;
    gif_ = nullptr;
    if (EGifCloseFile(gif, &error) != GIF_OK)
      throw std::runtime_error("cannot write " + path_ + ": " + GifErrorString(error));
  }

 private:
  void check(int result) {
    if (result != GIF_OK)
      throw std::runtime_error("cannot write " + path_ + ": " + GifErrorString(gif_->Error));
  }

  // Picks an index that no changed pixel uses and puts it where nothing changes; returns it, or
  // NO_TRANSPARENT_COLOR when every index is needed.
  int clear_unchanged(const Difference& difference, Rect rect) {
    bool used[256] = {};
    auto pixel = [&](int x, int y) { return size_t(rect.top + y) * 320 + size_t(rect.left + x); };
    for (int y = 0; y < rect.height; ++y)
      for (int x = 0; x < rect.width; ++x)
        if (difference.at(pixel(x, y))) used[rows_[size_t(y) * rect.width + x]] = true;
    int free = 0;
    while (free < 256 && used[free]) ++free;
    if (free == 256) return NO_TRANSPARENT_COLOR;
    for (int y = 0; y < rect.height; ++y)
      for (int x = 0; x < rect.width; ++x)
        if (!difference.at(pixel(x, y))) rows_[size_t(y) * rect.width + x] = GifPixelType(free);
    return free;
  }

  std::string path_;
  std::array<uint8_t, kPalette> first_;
  ColourMap global_;
  GifFileType* gif_ = nullptr;
  std::vector<GifPixelType> rows_;
};

std::string directory_of_vga() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  std::string path(self, size_t(n));
  return path.substr(0, path.rfind('/'));
}

// A name without a slash is looked for on PATH, then beside vga, where the programs are built.
std::string find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  std::string directories = std::getenv("PATH") ? std::getenv("PATH") : "";
  for (size_t start = 0; start <= directories.size();) {
    size_t end = std::min(directories.find(':', start), directories.size());
    std::string directory = directories.substr(start, end - start);
    std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  std::string beside = directory_of_vga() + "/" + name;
  return access(beside.c_str(), X_OK) == 0 ? beside : name;
}

std::string png_beside(const std::string& gif_path) {
  size_t n = gif_path.size();
  if (n > 4 && strcasecmp(gif_path.c_str() + n - 4, ".gif") == 0)
    return gif_path.substr(0, n - 4) + ".png";
  return gif_path + ".png";
}

// Runs the command with the recording environment; its exit status, or 128 + its signal.
int run_recorded(const std::vector<std::string>& command, const std::string& frames) {
  std::string program = find_program(command[0]);
  std::vector<char*> argv;
  for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("cannot start " + command[0] + ": " + errno_text());
  if (child == 0) {
    setenv("VGA_PACE", "off", 1);
    setenv("VGA_FRAMES", frames.c_str(), 1);
    execv(program.c_str(), argv.data());
    std::fprintf(stderr, "vga record: cannot run %s: %s\n", command[0].c_str(),
                 errno_text().c_str());
    _exit(127);
  }
  // As system() does: Ctrl-C ends the program, and what it recorded so far is still written.
  struct sigaction ignore {
  }, old_interrupt{}, old_quit{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &old_interrupt);
  sigaction(SIGQUIT, &ignore, &old_quit);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  sigaction(SIGINT, &old_interrupt, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

Recording write_gif(const std::string& frames_path, const std::string& gif_path) {
  FramesFile file(frames_path);
  const int n = file.count();
  if (n == 0) throw std::runtime_error("no frame was completed; nothing recorded");
  Recording recording;
  recording.frames = n;
  recording.time_ns = int64_t(n) * pc::retrace::kPeriodNs;
  const int total =
      std::max<int>(kMinimumDelay, int((recording.time_ns + kCentisecondNs / 2) / kCentisecondNs));
  const int slots = total / kMinimumDelay;
  // Slot j starts at 2j centiseconds and holds the frame on screen then; the last holds the last.
  auto source = [&](int j) {
    if (j == slots - 1) return n - 1;
    return int(
        std::min<int64_t>(n - 1, j * kMinimumDelay * kCentisecondNs / pc::retrace::kPeriodNs));
  };
  auto delay = [&](int j) {
    return j == slots - 1 ? total - kMinimumDelay * (slots - 1) : kMinimumDelay;
  };

  // A frame is written once the next different one is found: only then is its delay known.
  auto before = std::make_unique<Frame>(), pending = std::make_unique<Frame>(),
       next = std::make_unique<Frame>();
  file.read(source(0), *pending);
  GifWriter writer(gif_path, *pending);
  bool first = true;
  Rect rect{0, 0, 320, 200};
  int pending_delay = delay(0);
  auto put = [&] {
    writer.put(*pending, first ? nullptr : before.get(), rect, pending_delay);
    ++recording.kept;
    first = false;
  };
  for (int j = 1; j < slots; ++j) {
    file.read(source(j), *next);
    Rect changed = Difference(*pending, *next).bounds();
    if (changed.width == 0) {
      pending_delay += delay(j);
      continue;
    }
    put();
    std::swap(before, pending);
    std::swap(pending, next);
    rect = changed;
    pending_delay = delay(j);
  }
  put();
  writer.finish();
  recording.centiseconds = total;
  return recording;
}

int record(pc::MachineFile& machine, const std::string& gif_path,
           const std::vector<std::string>& command) {
  const char* tmp = std::getenv("TMPDIR");
  std::string frames = std::string(tmp && *tmp ? tmp : "/tmp") + "/vga-record-XXXXXX";
  int fd = mkostemp(frames.data(), O_CLOEXEC);
  if (fd < 0)
    throw std::runtime_error("cannot make a frames file in " + frames + ": " + errno_text());
  close(fd);
  struct Remove {
    std::string path;
    ~Remove() { unlink(path.c_str()); }
  } removed_at_the_end{frames};

  int status = run_recorded(command, frames);
  if (FramesFile(frames).count() == 0) {
    std::fprintf(stderr, "vga record: %s completed no frame; nothing recorded\n",
                 command[0].c_str());
    return status != 0 ? status : 1;
  }
  Recording recording = write_gif(frames, gif_path);
  std::printf("vga record: %d frames, %.2f s, in %s (%d pictures, %.2f s)\n", recording.frames,
              double(recording.time_ns) / 1e9, gif_path.c_str(), recording.kept,
              recording.centiseconds / 100.0);
  auto screen = std::make_unique<pc::Screen>();
  pc::read_published_screen(machine.state(), *screen);
  std::string png = png_beside(gif_path);
  write_png(*screen, png);
  std::printf("vga record: the screen it left in %s\n", png.c_str());
  if (status != 0)
    std::fprintf(stderr, "vga record: %s ended with status %d\n", command[0].c_str(), status);
  return status;
}

}  // namespace tools
