// Picture scaling for the window: whole-factor enlargement, then a linear
// step that blends only where two source pixels meet.
#include "platform/sdl/scaler.h"

#include <algorithm>
#include <cstring>

namespace zorax::sdl {

namespace {
// Floor division for a positive divisor.
long long FloorDiv(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
}  // namespace

Area FourByThreeArea(int windowWidth, int windowHeight) {
  if (windowWidth <= 0 || windowHeight <= 0) return {};
  Area area;
  // As wide as the window allows while the height still fits, else as high.
  if (static_cast<long long>(windowWidth) * 3 <= static_cast<long long>(windowHeight) * 4) {
    area.width = windowWidth;
    area.height = std::max(1, static_cast<int>(static_cast<long long>(windowWidth) * 3 / 4));
  } else {
    area.height = windowHeight;
    area.width = std::max(1, static_cast<int>(static_cast<long long>(windowHeight) * 4 / 3));
  }
  area.x = (windowWidth - area.width) / 2;
  area.y = (windowHeight - area.height) / 2;
  return area;
}

std::vector<Tap> AxisTaps(int source, int destination) {
  std::vector<Tap> taps;
  if (source <= 0 || destination <= 0) return taps;
  taps.resize(destination);
  const long long src = source, dst = destination;
  for (int d = 0; d < destination; ++d) {
    Tap& tap = taps[d];
    if (dst >= src) {
      // Source pixel m covers output [m * dst / src, (m + 1) * dst / src).
      // At most one source edge falls inside output pixel d; the pixel then
      // mixes the two sides by how much of it each covers.
      long long m = d * src / dst + 1;  // the first edge after the pixel's start
      if (m < src && m * dst < (d + 1) * src) {
        tap.first = static_cast<int>(m - 1);
        tap.second = static_cast<int>(m);
        tap.weight = static_cast<int>((((d + 1) * src - m * dst) * 256 + src / 2) / src);
      } else {
        tap.first = tap.second = static_cast<int>(std::min(src - 1, d * src / dst));
      }
    } else {
      // Shrinking: plain linear sampling at the pixel centre.
      // The centre of pixel d in source pixels, less half a pixel: num / den.
      long long num = (2LL * d + 1) * src - dst;
      long long den = 2LL * dst;
      long long whole = FloorDiv(num, den);
      long long rest = num - whole * den;
      tap.first = static_cast<int>(std::clamp<long long>(whole, 0, src - 1));
      tap.second = static_cast<int>(std::clamp<long long>(whole + 1, 0, src - 1));
      tap.weight = tap.first == tap.second ? 0 : static_cast<int>((rest * 256 + den / 2) / den);
    }
    if (tap.weight >= 256) {
      tap.first = tap.second;
      tap.weight = 0;
    }
    if (tap.weight <= 0) {
      tap.weight = 0;
      tap.second = tap.first;
    }
  }
  return taps;
}

Palette MakePalette(const std::array<std::uint32_t, 16>& colours) {
  Palette palette{};
  for (int i = 0; i < 256; ++i) palette[i] = colours[i & 15];
  return palette;
}

void Scaler::Prepare(int width, int height, int outWidth, int outHeight) {
  if (width == width_ && height == height_ && outWidth == outWidth_ && outHeight == outHeight_) return;
  width_ = width;
  height_ = height;
  outWidth_ = outWidth;
  outHeight_ = outHeight;
  columns_ = AxisTaps(width, outWidth);
  rows_ = AxisTaps(height, outHeight);
  changed_.assign(height, 1);
  for (auto& line : lines_) line.assign(outWidth, 0);
}

const std::uint32_t* Scaler::Line(const std::uint8_t* picture, int row, const Palette& palette) {
  for (int slot = 0; slot < 2; ++slot) {
    if (lineRow_[slot] == row) {
      nextLine_ = 1 - slot;
      return lines_[slot].data();
    }
  }
  // Replace the line not used last: a blended row needs both at once.
  int slot = nextLine_;
  nextLine_ = 1 - slot;
  lineRow_[slot] = row;
  std::uint32_t* line = lines_[slot].data();
  const std::uint8_t* source = picture + static_cast<std::size_t>(row) * width_;
  for (int x = 0; x < outWidth_; ++x) {
    const Tap& tap = columns_[x];
    std::uint32_t a = palette[source[tap.first]];
    line[x] = tap.weight == 0 ? a : BlendPixels(a, palette[source[tap.second]], tap.weight);
  }
  return line;
}

RowSpan Scaler::Draw(const std::uint8_t* picture, const std::uint8_t* previous, int width, int height,
                     const Palette& palette, std::uint8_t* out, int outWidth, int outHeight, int pitchBytes) {
  if (picture == nullptr || out == nullptr || width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0) {
    return {};
  }
  bool sameLayout = width == width_ && height == height_ && outWidth == outWidth_ && outHeight == outHeight_;
  Prepare(width, height, outWidth, outHeight);
  lineRow_[0] = lineRow_[1] = -1;
  for (int y = 0; y < height; ++y) {
    const std::size_t offset = static_cast<std::size_t>(y) * width;
    changed_[y] = previous == nullptr || !sameLayout ||
                  std::memcmp(picture + offset, previous + offset, static_cast<std::size_t>(width)) != 0;
  }
  int first = -1, last = -1;
  const std::size_t lineBytes = static_cast<std::size_t>(outWidth) * sizeof(std::uint32_t);
  for (int y = 0; y < outHeight; ++y) {
    const Tap& tap = rows_[y];
    if (!changed_[tap.first] && !changed_[tap.second]) continue;
    auto* target = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * pitchBytes);
    if (tap.weight == 0) {
      std::memcpy(target, Line(picture, tap.first, palette), lineBytes);
    } else {
      const std::uint32_t* a = Line(picture, tap.first, palette);
      const std::uint32_t* b = Line(picture, tap.second, palette);
      for (int x = 0; x < outWidth; ++x) {
        target[x] = a[x] == b[x] ? a[x] : BlendPixels(a[x], b[x], tap.weight);
      }
    }
    if (first < 0) first = y;
    last = y;
  }
  if (first < 0) return {};
  return {first, last - first + 1};
}

}  // namespace zorax::sdl
