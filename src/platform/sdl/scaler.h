// Scales a picture of colour numbers onto the window: sharp pixels at any
// window size, with no uneven rows and no blur.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zorax::sdl {

// Where the picture goes inside the window: the largest 4:3 area, centred.
struct Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
Area FourByThreeArea(int windowWidth, int windowHeight);

// One output pixel along one axis: a blend of source pixels `first` and
// `second`, `weight` (0..256) parts of 256 from `second`. Pixels away from a
// source edge have weight 0.
struct Tap {
  int first = 0;
  int second = 0;
  int weight = 0;
};
// Enlarging, this is nearest-neighbour with the one output pixel that
// straddles two source pixels mixed by how much of it each covers (what a
// large whole-factor enlargement followed by a linear step gives): no blur,
// and every source pixel keeps its exact share of the output. Shrinking, it
// is plain linear sampling.
std::vector<Tap> AxisTaps(int source, int destination);

// Colours as 32-bit pixels of the target (four 8-bit channels in any order),
// indexed by colour number; numbers above 15 wrap around.
using Palette = std::array<std::uint32_t, 256>;
Palette MakePalette(const std::array<std::uint32_t, 16>& colours);

// Mixes two pixels channel by channel, `weight` (0..256) parts of 256 from b.
inline std::uint32_t BlendPixels(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
  std::uint32_t keep = 256 - weight;
  std::uint32_t redBlue = (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * weight) >> 8) & 0x00FF00FFu;
  std::uint32_t greenAlpha =
      (((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * weight) & 0xFF00FF00u;
  return redBlue | greenAlpha;
}

// The part of the output that a call wrote (count 0: nothing).
struct Drawn {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class Scaler {
 public:
  // Draws `picture` (width x height colour numbers) into the output area
  // (outWidth x outHeight 32-bit pixels, rows `pitchBytes` apart). With
  // `previous` (the last picture drawn, same size) only the output pixels
  // whose source pixels changed are drawn again, in tiles of a sixteenth of
  // a row; without it everything is drawn.
  Drawn Draw(const std::uint8_t* picture, const std::uint8_t* previous, int width, int height,
             const Palette& palette, std::uint8_t* out, int outWidth, int outHeight, int pitchBytes);

 private:
  static constexpr int kTilesPerRow = 16;
  void Prepare(int width, int height, int outWidth, int outHeight);
  // Source row `row` scaled across, at least in the tiles of `tiles`.
  const std::uint32_t* Line(const std::uint8_t* picture, int row, std::uint32_t tiles,
                            const Palette& palette);

  int width_ = 0, height_ = 0, outWidth_ = 0, outHeight_ = 0;
  std::vector<Tap> columns_, rows_;
  int tileWidth_ = 1, tiles_ = 0;
  std::vector<int> tileStart_, tileEnd_;  // the output columns each tile reaches
  std::vector<std::uint32_t> changed_;    // per source row: a bit per changed tile
  // Two source rows scaled across, the pair a blended output row needs.
  std::vector<std::uint32_t> lines_[2];
  int lineRow_[2] = {-1, -1};
  std::uint32_t lineTiles_[2] = {0, 0};
  int nextLine_ = 0;
};

}  // namespace zorax::sdl
