// Picture scaling for the window: whole-factor enlargement, then a linear
// step that blends only where two source pixels meet.
#include "platform/sdl/scaler.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorax::sdl {

namespace {
// Floor division for a positive divisor.
long long FloorDiv(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
}  // namespace

// Empty for a zero or negative size. A 1000 x 1000 window is width-bound (3000 <= 4000): 1000 x
// 750 at y 125; 1920 x 1080 is height-bound: 1440 x 1080 at x 240.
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

// One Tap per output pixel, none for a zero or negative length. For 2 -> 3, pixel 0 is source 0
// and pixel 2 is source 1. Pixel 1 is split by the edge at 1.5, so it gets first 0, second 1 and
// weight ((2*2 - 1*3) * 256 + 1) / 2 = 128.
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
      // Edge m lies inside pixel d when m * dst < (d + 1) * src; the part after it, ((d + 1) * src
      // - m * dst) / src, becomes the weight in 256ths, rounded.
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
    // Rounding can give a full 256 or a 0; either becomes a single source, so a weight of 0 alone
    // tells callers that no blend is needed.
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

// Nothing is rebuilt while the sizes match the last call. A width of 320 gives 16 tiles of 20
// source columns; a width of 17 gives 9 tiles of 2.
void Scaler::Prepare(int width, int height, int outWidth, int outHeight) {
  if (width == width_ && height == height_ && outWidth == outWidth_ && outHeight == outHeight_) return;
  width_ = width;
  height_ = height;
  outWidth_ = outWidth;
  outHeight_ = outHeight;
  columns_ = AxisTaps(width, outWidth);
  rows_ = AxisTaps(height, outHeight);
  tileWidth_ = (width + kTilesPerRow - 1) / kTilesPerRow;
  tiles_ = (width + tileWidth_ - 1) / tileWidth_;
  // Each tile starts empty (start outWidth, end 0) and grows over every output column that reads
  // one of its source pixels; a tile that no column reads stays empty, and Draw skips it.
  tileStart_.assign(tiles_, outWidth);
  tileEnd_.assign(tiles_, 0);
  for (int x = 0; x < outWidth; ++x) {
    for (int source : {columns_[x].first, columns_[x].second}) {
      int tile = source / tileWidth_;
      tileStart_[tile] = std::min(tileStart_[tile], x);
      tileEnd_[tile] = std::max(tileEnd_[tile], x + 1);
    }
  }
  changed_.assign(height, 0);
  for (auto& line : lines_) line.assign(outWidth, 0);
}

// Scales only those tiles of `tiles` that this slot has not yet scaled for its row, so a row kept
// cached for the next output row is not scaled again.
const std::uint32_t* Scaler::Line(const std::uint8_t* picture, int row, std::uint32_t tiles,
                                  const Palette& palette) {
  int slot;
  if (lineRow_[0] == row) {
    slot = 0;
  } else if (lineRow_[1] == row) {
    slot = 1;
  } else {
    // Replace the line not used last: a blended row needs both at once.
    slot = nextLine_;
    lineRow_[slot] = row;
    lineTiles_[slot] = 0;
  }
  // When output rows need (r, r + 1) and then (r + 1, r + 2), row r's slot is the one replaced.
  nextLine_ = 1 - slot;
  std::uint32_t* line = lines_[slot].data();
  const std::uint8_t* source = picture + static_cast<std::size_t>(row) * width_;
  // missing &= missing - 1 clears the lowest set bit; __builtin_ctz, defined only for non-zero
  // input, names that tile.
  for (std::uint32_t missing = tiles & ~lineTiles_[slot]; missing != 0; missing &= missing - 1) {
    int tile = __builtin_ctz(missing);
    for (int x = tileStart_[tile]; x < tileEnd_[tile]; ++x) {
      const Tap& tap = columns_[x];
      std::uint32_t a = palette[source[tap.first]];
      line[x] = tap.weight == 0 ? a : BlendPixels(a, palette[source[tap.second]], tap.weight);
    }
  }
  lineTiles_[slot] |= tiles;
  return line;
}

namespace {
void BlendRun(std::uint32_t* out, const std::uint32_t* a, const std::uint32_t* b, int count, int weight) {
  int x = 0;
#if defined(__SSE2__)
  // Four pixels at a time, each channel in a 16-bit lane: the same sums as
  // BlendPixels.
  const __m128i zero = _mm_setzero_si128();
  // Each lane's sum is at most 255 * 256 = 65280, so it fits in unsigned 16 bits, the shift by 8
  // leaves 0..255 and the pack never saturates.
  const __m128i keep = _mm_set1_epi16(static_cast<short>(256 - weight));
  const __m128i take = _mm_set1_epi16(static_cast<short>(weight));
  for (; x + 4 <= count; x += 4) {
    __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    __m128i low = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), keep),
                                _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), take));
    __m128i high = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), keep),
                                 _mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), take));
    __m128i mixed = _mm_packus_epi16(_mm_srli_epi16(low, 8), _mm_srli_epi16(high, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), mixed);
  }
#endif
  for (; x < count; ++x) out[x] = BlendPixels(a[x], b[x], static_cast<std::uint32_t>(weight));
}
}  // namespace

Drawn Scaler::Draw(const std::uint8_t* picture, const std::uint8_t* previous, int width, int height,
                   const Palette& palette, std::uint8_t* out, int outWidth, int outHeight, int pitchBytes) {
  if (picture == nullptr || out == nullptr || width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0) {
    return {};
  }
  // Taken before Prepare overwrites the sizes: after a layout change, every tile of every row is
  // redrawn.
  bool sameLayout = width == width_ && height == height_ && outWidth == outWidth_ && outHeight == outHeight_;
  Prepare(width, height, outWidth, outHeight);
  lineRow_[0] = lineRow_[1] = -1;
  // A shift by 32 would be undefined; 9 tiles, for example, give 0x1FF.
  const std::uint32_t allTiles = tiles_ >= 32 ? ~0u : (1u << tiles_) - 1;
  for (int y = 0; y < height; ++y) {
    if (previous == nullptr || !sameLayout) {
      changed_[y] = allTiles;
      continue;
    }
    const std::size_t offset = static_cast<std::size_t>(y) * width;
    std::uint32_t tiles = 0;
    // One memcmp of the whole row skips the per-tile checks for an unchanged row; a width of 17
    // ends with a 1-byte tile.
    if (std::memcmp(picture + offset, previous + offset, static_cast<std::size_t>(width)) != 0) {
      for (int t = 0; t < tiles_; ++t) {
        int from = t * tileWidth_;
        int length = std::min(tileWidth_, width - from);
        if (std::memcmp(picture + offset + from, previous + offset + from, length) != 0) tiles |= 1u << t;
      }
    }
    changed_[y] = tiles;
  }
  int top = -1, bottom = -1, left = outWidth, right = 0;
  for (int y = 0; y < outHeight; ++y) {
    const Tap& tap = rows_[y];
    // An output row is redrawn in every tile where either of its source rows changed.
    std::uint32_t tiles = changed_[tap.first] | changed_[tap.second];
    if (tiles == 0) continue;
    auto* target = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * pitchBytes);
    const std::uint32_t* a = Line(picture, tap.first, tiles, palette);
    const std::uint32_t* b = tap.weight == 0 ? nullptr : Line(picture, tap.second, tiles, palette);
    for (std::uint32_t rest = tiles; rest != 0; rest &= rest - 1) {
      int tile = __builtin_ctz(rest);
      int from = tileStart_[tile], count = tileEnd_[tile] - tileStart_[tile];
      if (count <= 0) continue;
      if (b == nullptr) {
        std::memcpy(target + from, a + from, static_cast<std::size_t>(count) * sizeof(std::uint32_t));
      } else {
        BlendRun(target + from, a + from, b + from, count, tap.weight);
      }
      left = std::min(left, from);
      right = std::max(right, from + count);
    }
    if (top < 0) top = y;
    bottom = y;
  }
  // Changed output rows 10 to 12 in columns 40 to 79 give {40, 10, 40, 3}; skipped rows between
  // changed ones fall inside the box too.
  if (top < 0 || right <= left) return {};
  return {left, top, right - left, bottom - top + 1};
}

}  // namespace zorax::sdl
