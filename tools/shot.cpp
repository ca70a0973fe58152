// shot.cpp -- screenshots: the screen's own palette indices in an indexed PNG.
#include "tools/shot.h"

#include <fcntl.h>
#include <png.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/posix/files.h"
#include "view/screen_rgb.h"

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

void write_picture(const view::IndexedPicture& picture, std::FILE* file, const std::string& name) {
  PngTrouble trouble{file, 0, {}};
  // Everything that owns memory is made before setjmp: libpng's longjmp skips destructors.
  std::vector<png_color> palette;
  for (const auto& [red, green, blue] : picture.palette) palette.push_back({red, green, blue});
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &trouble, on_png_error, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw std::runtime_error("out of memory writing " + name);
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("cannot write " + name + ": " +
                             (trouble.error ? std::strerror(trouble.error) : trouble.what));
  }
  png_set_write_fn(png, &trouble, write_to_file, flush_file);
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette.data(), int(palette.size()));
  // As many pixels to a unit across as a pixel is high, and down as it is wide.
  png_set_pHYs(png, info, view::kPixelHeight, view::kPixelWidth, PNG_RESOLUTION_UNKNOWN);
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y)
    png_write_row(png, picture.pixels.data() + size_t(y) * picture.width);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fflush(file) != 0 || std::ferror(file))
    throw std::runtime_error("cannot write " + name + ": " + std::strerror(errno));
}

view::IndexedPicture picture_of(const pc::Screen& screen) {
  view::IndexedPicture picture;
  view::render_indexed(screen, picture);
  return picture;
}

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

void close_file(File& file, const std::string& name) {
  if (std::fclose(file.release()) != 0)
    throw std::runtime_error("cannot write " + name + ": " + std::strerror(errno));
}

using pc::posix::create_beside;
using pc::posix::directory_of;

[[noreturn]] void refuse(const std::string& name, const std::string& why) {
  throw std::runtime_error("cannot write " + name + ": " + why);
}

// Writes the picture whole into a new file beside path, synced and closed: returns its name.
// Messages call it name.
std::string write_beside(const view::IndexedPicture& picture, const std::string& path,
                         const std::string& name, const struct stat* old) {
  std::string temporary;
  int fd = create_beside(path, temporary);
  if (fd < 0) refuse(name, std::strerror(errno));
  File file(fdopen(fd, "wb"), std::fclose);
  try {
    if (!file) {
      close(fd);
      refuse(name, std::strerror(errno));
    }
    // A file replaced keeps its mode and, where we may, its group.
    if (old) {
      if (fchmod(fd, old->st_mode & 07777) != 0) refuse(name, std::strerror(errno));
      [[maybe_unused]] int kept = fchown(fd, uid_t(-1), old->st_gid);
    }
    write_picture(picture, file.get(), name);
    if (fsync(fd) != 0) refuse(name, std::strerror(errno));
    close_file(file, name);
  } catch (...) {
    unlink(temporary.c_str());
    throw;
  }
  return temporary;
}

}  // namespace

void write_png(const pc::Screen& screen, const std::string& path, Links links) {
  Output output = check_output(path, links);
  view::IndexedPicture picture = picture_of(screen);
  if (!output.regular()) {
    // A device or a pipe is written as it is: there is nothing in it to lose.
    File file(std::fopen(output.target.c_str(), "wb"), std::fclose);
    if (!file) refuse(path, std::strerror(errno));
    write_picture(picture, file.get(), path);
    close_file(file, path);
    return;
  }
  std::string temporary =
      write_beside(picture, output.target, path, output.exists ? &output.old : nullptr);
  if (rename(temporary.c_str(), output.target.c_str()) != 0) {
    int error = errno;
    unlink(temporary.c_str());
    refuse(path, std::strerror(error));
  }
}

std::string write_new_png(const pc::Screen& screen, const std::string& base) {
  std::string path = base + ".png";
  std::string temporary = write_beside(picture_of(screen), path, path, nullptr);
  // A link to the name fails when a file has it, where a rename would take it over; a
  // filesystem without links may still rename without replacing.
  for (int n = 2;; ++n) {
    if (link(temporary.c_str(), path.c_str()) == 0) break;
    if (errno != EEXIST &&
        renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
      return path;
    if (errno != EEXIST) {
      int error = errno;
      unlink(temporary.c_str());
      refuse(path, std::strerror(error));
    }
    path = base + "-" + std::to_string(n) + ".png";
  }
  unlink(temporary.c_str());
  return path;
}

void write_png(const pc::Screen& screen, std::FILE* file, const std::string& name) {
  try {
    write_picture(picture_of(screen), file, name);
  } catch (const std::runtime_error&) {
    // Said once, here: what is left of the picture would only fail again at exit.
    __fpurge(file);
    clearerr(file);
    throw;
  }
}

}  // namespace tools
