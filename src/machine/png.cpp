// PNG files of EGA pictures through libpng's simplified interface: the
// picture is stored with a 16-entry palette, and read back through RGB so
// that a file touched by any image editor still compares.
#include "machine/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "machine/internal.h"
#include "machine/platform.h"

namespace zorax {

namespace {

// Closes the file on every early return or exception, so a failed write or read never leaves it
// open.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Frees libpng's state for the image when the scope ends, including after a failed begin, write or
// finish.
struct ImageGuard {
  png_image* image;
  ~ImageGuard() { png_image_free(image); }
};

// Stores the message only when the caller asked for one, and always returns false so callers can
// write `return Fail(...)`.
bool Fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

}  // namespace

namespace {

// Checks every pixel before anything is opened, so a bad picture leaves no empty file behind; a
// 640 x 350 picture means 224000 bytes are checked.
void CheckPicture(const std::uint8_t* pixels, int width, int height) {
  if (pixels == nullptr || width < 1 || height < 1)
    throw PlatformError(kIllegalFunctionCall, "empty picture");
  std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  for (std::size_t i = 0; i < count; ++i) {
    if (pixels[i] > 15) throw PlatformError(kIllegalFunctionCall, "colour number outside 0..15");
  }
}

// The 16-colour palette and the image description libpng writes from.
struct PaletteImage {
  // Three bytes per colour in red, green, blue order, taken from the 0xRRGGBB palette; for
  // example, 0x55FFFF gives 0x55, 0xFF, 0xFF.
  std::uint8_t colourMap[16 * 3];
  png_image image;
  // Declared after `image`, so it is built after it and destroyed before it.
  ImageGuard guard{&image};

  PaletteImage(int width, int height) {
    for (int i = 0; i < 16; ++i) {
      colourMap[i * 3 + 0] = static_cast<std::uint8_t>(kEgaPalette[i] >> 16);
      colourMap[i * 3 + 1] = static_cast<std::uint8_t>(kEgaPalette[i] >> 8);
      colourMap[i * 3 + 2] = static_cast<std::uint8_t>(kEgaPalette[i]);
    }
    // The simplified interface needs the whole structure zeroed, with no opaque state, before the
    // version is set.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    // Each pixel byte is an index into the 16-entry colour map, so the file is stored as a palette
    // PNG.
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 16;
  }
};

}  // namespace

void WritePng(const std::string& hostPath, const std::uint8_t* pixels, int width, int height) {
  CheckPicture(pixels, width, height);
  errno = 0;
  FilePtr file(OpenHostFile(hostPath, "wb"));
  if (!file) throw PlatformError(internal::DosErrorFromErrno(errno, hostPath), hostPath);

  PaletteImage png(width, height);
  // The row stride is `width`, because each pixel is one byte.
  if (!png_image_write_to_stdio(&png.image, file.get(), 0, pixels, width, png.colourMap)) {
    throw PlatformError(kDeviceIoError, hostPath + ": " + png.image.message);
  }
  // A full disk shows only when the buffered bytes go out.
  errno = 0;
  // The flush result and its errno are taken before fclose, which may change errno.
  int flushed = std::fflush(file.get());
  int err = errno;
  // Released so the closer does not close the file a second time.
  std::FILE* raw = file.release();
  if (std::fclose(raw) != 0 || flushed != 0) {
    if (err == 0) err = errno;
    throw PlatformError(internal::DosErrorFromErrno(err, hostPath), hostPath);
  }
}

std::string EncodePng(const std::uint8_t* pixels, int width, int height) {
  CheckPicture(pixels, width, height);
  PaletteImage png(width, height);
  png_alloc_size_t size = 0;
  // A null buffer asks only for the size needed; the second call then writes into a string of that
  // size.
  if (!png_image_write_to_memory(&png.image, nullptr, &size, 0, pixels, width, png.colourMap)) {
    throw PlatformError(kOutOfMemory, std::string("PNG: ") + png.image.message);
  }
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&png.image, bytes.data(), &size, 0, pixels, width, png.colourMap)) {
    throw PlatformError(kOutOfMemory, std::string("PNG: ") + png.image.message);
  }
  // Trims to the byte count the second call reports.
  bytes.resize(size);
  return bytes;
}

void WritePng(const std::string& hostPath, const Picture& picture) {
  WritePng(hostPath, picture.pixels, picture.width, picture.height);
}

bool ReadPng(const std::string& hostPath, std::vector<std::uint8_t>& pixels, int& width, int& height,
             std::string* error) {
  FilePtr file(OpenHostFile(hostPath, "rb"));
  if (!file) return Fail(error, hostPath + ": " + std::strerror(errno));

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ImageGuard guard{&image};
  // Reads only the header; a file that is no PNG fails here.
  if (!png_image_begin_read_from_stdio(&image, file.get())) {
    return Fail(error, hostPath + ": " + image.message);
  }
  // Asking for RGB makes libpng turn any stored format into three bytes per pixel, with packed
  // rows (stride 0).
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    return Fail(error, hostPath + ": " + image.message);
  }

  int w = static_cast<int>(image.width);
  int h = static_cast<int>(image.height);
  std::vector<std::uint8_t> colours(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (std::size_t i = 0; i < colours.size(); ++i) {
    // Packs the bytes into the palette's 0xRRGGBB form; for example, 0xAA, 0x00, 0xAA gives
    // 0xAA00AA, which is colour 5.
    std::uint32_t value =
        (std::uint32_t{rgb[i * 3]} << 16) | (std::uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
    int found = -1;
    for (int c = 0; c < 16 && found < 0; ++c) {
      if (kEgaPalette[c] == value) found = c;
    }
    if (found < 0) {
      char text[96];
      // Column is i % w and row is i / w; with w = 320, i = 645 gives (5, 2).
      std::snprintf(text, sizeof text, ": pixel (%d, %d) has colour #%06X, which is no EGA colour",
                    static_cast<int>(i % w), static_cast<int>(i / w), static_cast<unsigned>(value));
      return Fail(error, hostPath + text);
    }
    colours[i] = static_cast<std::uint8_t>(found);
  }
  // The outputs are assigned only on success, so a failed read leaves the caller's values as they
  // were.
  pixels = std::move(colours);
  width = w;
  height = h;
  return true;
}

}  // namespace zorax
