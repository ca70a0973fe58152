// gif_encoder.cpp -- an animated GIF written as the frames arrive: exact palettes and pixels,
// only each picture's changed rectangle stored, delays in whole centiseconds.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <vector>

#include "encode/encoder.h"
#include "pc/bios.h"
#include "pc/palette.h"
#include "pc/retrace.h"
#include "view/screen_rgb.h"

namespace tools {

namespace {

constexpr int64_t kCentisecondNs = 10'000'000;
constexpr int kMinimumDelay = 2;  // browsers show shorter delays as ten centiseconds
// A picture that goes on unchanged is written after this long all the same, so that the file
// is never more than a second behind, and no delay outgrows its 16 bits.
constexpr int kLongestDelay = 100;

// Text mode's cells at their own size; mode 13h's pixels doubled each way to fill the same.
constexpr int kWidth = view::kTextPictureWidth, kHeight = view::kTextPictureHeight;
constexpr int kPixels = kWidth * kHeight;
static_assert(kWidth == 2 * 320 && kHeight == 2 * 200);

// One picture of the GIF: indices, and the palette they are in.
struct Frame {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kPixels);
  std::array<uint8_t, 768> palette{};
};

// The screen as the monitor shows it, n refreshes into the run: text in the sixteen text colours
// with the cursor when it is lit.
void draw(const pc::Screen& screen, int64_t n, Frame& frame) {
  if (screen.mode == pc::kModeGraphics) {
    std::memcpy(frame.palette.data(), screen.dac, frame.palette.size());
    for (int y = 0; y < 200; ++y) {
      uint8_t* row = &frame.pixels[size_t(2 * y) * kWidth];
      for (int x = 0; x < 320; ++x) row[2 * x] = row[2 * x + 1] = screen.vram[y * 320 + x];
      std::memcpy(row + kWidth, row, kWidth);
    }
    return;
  }
  frame.palette.fill(0);
  std::memcpy(frame.palette.data(), pc::kTextColours, sizeof pc::kTextColours);
  view::draw_text_cells(screen, frame.pixels.data());
  if (view::cursor_lit(n * pc::retrace::kPeriodNs)) view::draw_cursor(screen, frame.pixels.data());
}

struct ColourMap {
  std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> map{nullptr, GifFreeMapObject};
  explicit ColourMap(const std::array<uint8_t, 768>& palette) {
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
    int x0 = kWidth, x1 = -1, y0 = kHeight, y1 = -1;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (at(size_t(y) * kWidth + size_t(x))) {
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

// giflib's output gathered and written to the file a picture at a time, so that a reader of a
// file cut short finds whole pictures up to its end.
class GifWriter {
 public:
  GifWriter(std::unique_ptr<EncoderOutput> output, const Frame& first)
      : file_(std::move(output)), first_(first.palette), global_(first.palette) {
    int error = 0;
    gif_ = EGifOpen(this, gather, &error);
    if (!gif_)
      throw std::runtime_error("cannot write " + file_->name() + ": " + GifErrorString(error));
    EGifSetGifVersion(gif_, true);
    // (byte + 15) / 64 wide to 1 high: the 5:6 pixels of a 4:3 monitor, as near as it goes.
    gif_->AspectByte = GifByteType(64 * view::kPixelWidth / view::kPixelHeight - 15);
    check(EGifPutScreenDesc(gif_, kWidth, kHeight, 8, 0, global_.map.get()));
    // Played over and over, as the browser's picture of a running program.
    static const GifByteType kLoop[] = {1, 0, 0};
    check(EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE));
    check(EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0"));
    check(EGifPutExtensionBlock(gif_, sizeof kLoop, kLoop));
    check(EGifPutExtensionTrailer(gif_));
    write_out();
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
                  &frame.pixels[size_t(rect.top + y) * kWidth + size_t(rect.left)],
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
    // giflib keeps its copy of a local map until the next picture, which forgets it unfreed
    // when that picture has none of its own.
    GifFreeMapObject(gif_->Image.ColorMap);
    gif_->Image.ColorMap = nullptr;
    write_out();
    file_->piece_written();
    ++pictures_;
    centiseconds_ += delay;
  }

  // After a cut to the whole pictures: the trailer where it fits, which readers that insist on
  // it need.
  void end_cut() {
    static const char kTrailer = ';';
    if (file_->write(&kTrailer, 1) != 0) file_->cut_to_whole();
  }
  EncoderOutput& file() { return *file_; }
  int pictures() const { return pictures_; }
  int centiseconds() const { return centiseconds_; }

  void finish() {
    int error = 0;
    GifFileType* gif = gif_;
    gif_ = nullptr;
    if (EGifCloseFile(gif, &error) != GIF_OK)
      throw std::runtime_error("cannot write " + file_->name() + ": " + GifErrorString(error));
    write_out();
    file_->close();
  }

 private:
  static int gather(GifFileType* gif, const GifByteType* bytes, int size) {
    auto& gathered = static_cast<GifWriter*>(gif->UserData)->gathered_;
    gathered.insert(gathered.end(), bytes, bytes + size);
    return size;
  }
  void write_out() {
    int error = file_->write(gathered_.data(), gathered_.size());
    gathered_.clear();
    if (error)
      throw std::runtime_error("cannot write " + file_->name() + ": " + std::strerror(error));
  }
  void check(int result) {
    if (result != GIF_OK)
      throw std::runtime_error("cannot write " + file_->name() + ": " +
                               GifErrorString(gif_->Error));
  }

  // Picks an index that no changed pixel uses and puts it where nothing changes; returns it, or
  // NO_TRANSPARENT_COLOR when every index is needed.
  int clear_unchanged(const Difference& difference, Rect rect) {
    bool used[256] = {};
    auto pixel = [&](int x, int y) {
      return size_t(rect.top + y) * kWidth + size_t(rect.left + x);
    };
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

  std::unique_ptr<EncoderOutput> file_;
  std::array<uint8_t, 768> first_;
  ColourMap global_;
  GifFileType* gif_ = nullptr;
  std::vector<GifPixelType> rows_;
  std::vector<GifByteType> gathered_;
  int pictures_ = 0, centiseconds_ = 0;  // written whole
};

// Browsers honour delays of two centiseconds and more, so the GIF is a picture every second
// centisecond, "slots": slot j shows the frame on screen 2j centiseconds in, and the last slot
// shows the last frame, for what is left of the run's length rounded to centiseconds. A slot
// that changes nothing lengthens the picture before, up to a second.
class GifEncoder : public Encoder {
 public:
  GifEncoder(const std::string& name, OutputMaker make_output)
      : path_(name), make_output_(std::move(make_output)) {}

  void add(const pc::Screen& screen, int64_t refresh) override {
    if (frames_ == 0) first_refresh_ = refresh;
    window_.push_back(std::make_unique<pc::Screen>(screen));
    ++frames_;
    // A slot is surely not the last once the run is long enough for the slot after it.
    while (total_centiseconds(frames_) >= kMinimumDelay * (next_slot_ + 2)) {
      put_slot(source(next_slot_), kMinimumDelay);
      ++next_slot_;
      while (window_start_ < source(next_slot_)) {
        window_.pop_front();
        ++window_start_;
      }
    }
  }

  std::string finish() override {
    finish_tried_ = true;
    const int total = total_centiseconds(frames_), slots = total / kMinimumDelay;
    for (; next_slot_ < slots - 1; ++next_slot_) put_slot(source(next_slot_), kMinimumDelay);
    put_slot(frames_ - 1, total - kMinimumDelay * (slots - 1));
    put_pending();
    writer_->finish();
    return std::to_string(pictures_) + (pictures_ == 1 ? " picture, " : " pictures, ") +
           centiseconds_text(total) + " s";
  }

  std::string keep() override {
    return keep_file(writer_ ? &writer_->file() : nullptr, path_, finish_tried_,
                     {[this] { finish(); }, [this] { writer_->end_cut(); },
                      [this] {
                        int pictures = writer_->pictures();
                        return std::pair<int64_t, std::string>(
                            pictures, "the " + std::to_string(pictures) +
                                          (pictures == 1 ? " picture" : " pictures") + " (" +
                                          centiseconds_text(writer_->centiseconds()) + " s)");
                      }});
  }

 private:
  static int total_centiseconds(int frames) {
    return std::max<int>(
        kMinimumDelay,
        int((int64_t(frames) * pc::retrace::kPeriodNs + kCentisecondNs / 2) / kCentisecondNs));
  }
  static int source(int slot) {
    return int(int64_t(slot) * kMinimumDelay * kCentisecondNs / pc::retrace::kPeriodNs);
  }
  static std::string centiseconds_text(int cs) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", cs / 100.0);
    return text;
  }

  // A picture is written once the next different one is found, when its delay is known; one
  // that goes on unchanged for long is followed by a picture of one unchanged pixel.
  void put_slot(int n, int delay) {
    draw(*window_[size_t(n - window_start_)], first_refresh_ + n, *slot_);
    if (!writer_) {
      writer_ = std::make_unique<GifWriter>(make_output_(), *slot_);
      std::swap(pending_, slot_);
      pending_delay_ = delay;
      return;
    }
    Rect changed = Difference(*pending_, *slot_).bounds();
    if (changed.width == 0 && pending_delay_ + delay <= kLongestDelay) {
      pending_delay_ += delay;
      return;
    }
    put_pending();
    std::swap(before_, pending_);
    std::swap(pending_, slot_);
    rect_ = changed.width == 0 ? Rect{0, 0, 1, 1} : changed;
    pending_delay_ = delay;
  }
  void put_pending() {
    writer_->put(*pending_, pictures_ == 0 ? nullptr : before_.get(), rect_, pending_delay_);
    ++pictures_;
  }

  std::string path_;
  OutputMaker make_output_;
  std::unique_ptr<GifWriter> writer_;
  std::deque<std::unique_ptr<pc::Screen>> window_;  // the frames from window_start_ on
  int window_start_ = 0, frames_ = 0, next_slot_ = 0, pictures_ = 0;
  int64_t first_refresh_ = 0;  // the run's frame that the GIF begins with
  std::unique_ptr<Frame> before_ = std::make_unique<Frame>(), pending_ = std::make_unique<Frame>(),
                         slot_ = std::make_unique<Frame>();
  Rect rect_{0, 0, kWidth, kHeight};
  int pending_delay_ = 0;
  bool finish_tried_ = false;
};

}  // namespace

std::unique_ptr<Encoder> make_gif_encoder(const std::string& name, OutputMaker make_output) {
  return std::make_unique<GifEncoder>(name, std::move(make_output));
}

}  // namespace tools
