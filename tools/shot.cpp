// shot.cpp -- screenshots: the screen's own palette indices in an indexed PNG.
#include "tools/shot.h"

#include <png.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pc/screen_rgb.h"

namespace tools {

namespace {

// What went wrong inside libpng, for our own message in place of its "libpng error" line.
struct PngTrouble {
  FILE* file;
  int error = 0;  // errno of a failed write, or 0
  std::string what;
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
  static_cast<PngTrouble*>(png_get_error_ptr(png))->what = message;
  png_longjmp(png, 1);
}

void write_to_file(png_structp png, png_bytep data, size_t length) {
  auto* trouble = static_cast<PngTrouble*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, trouble->file) != length) {
    trouble->error = errno;
    png_error(png, "write failed");
  }
}

void flush_file(png_structp png) {
  std::fflush(static_cast<PngTrouble*>(png_get_io_ptr(png))->file);
}

void write_picture(const pc::IndexedPicture& picture, const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  PngTrouble trouble{file.get(), 0, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &trouble, on_png_error, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw std::runtime_error("out of memory writing " + path);
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("cannot write " + path + ": " +
                             (trouble.error ? std::strerror(trouble.error) : trouble.what));
  }
  png_set_write_fn(png, &trouble, write_to_file, flush_file);
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  for (const auto& [red, green, blue] : picture.palette) palette.push_back({red, green, blue});
  png_set_PLTE(png, info, palette.data(), int(palette.size()));
  // As many pixels to a unit across as a pixel is high, and down as it is wide.
  png_set_pHYs(png, info, pc::kPixelHeight, pc::kPixelWidth, PNG_RESOLUTION_UNKNOWN);
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y)
    png_write_row(png, picture.pixels.data() + size_t(y) * picture.width);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(file.release()) != 0)
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

}  // namespace

void write_png(const pc::Screen& screen, const std::string& path) {
  try {
    pc::IndexedPicture picture;
    pc::render_indexed(screen, picture);
    write_picture(picture, path);
  } catch (...) {
    // No half-written picture is left to be mistaken for one (a device named as the file stays).
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(path.c_str());
    throw;
  }
}

}  // namespace tools
