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

// Which pixels of a picture changed: a bit per pixel, 64 to a word, and a
// flag per row (a star that moves marks two pixels, not two whole rows).
class Changes {
 public:
  // Marks the pixels where `picture` and `previous` (both width x height)
  // differ. True when any do.
  bool Compare(const std::uint8_t* picture, const std::uint8_t* previous, int width, int height);
  // The same against `kept`, and copies what differs into it, so that `kept`
  // then equals `picture`.
  bool Take(const std::uint8_t* picture, std::uint8_t* kept, int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  // 64-bit words per row; bit x % 64 of word x / 64 is pixel x.
  int Words() const { return words_; }
  bool RowChanged(int y) const { return rows_[y] != 0; }
  const std::uint64_t* Row(int y) const { return bits_.data() + static_cast<std::size_t>(y) * words_; }
  bool Marked(int x, int y) const { return (Row(y)[x / 64] >> (x % 64)) & 1; }

 private:
  void Resize(int width, int height);
  // Compares with `other`; copies what differs into `kept` unless it is null.
  bool Find(const std::uint8_t* picture, const std::uint8_t* other, std::uint8_t* kept, int width,
            int height);

  int width_ = 0, height_ = 0, words_ = 0;
  std::vector<std::uint64_t> bits_;
  std::vector<std::uint8_t> rows_;
};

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
  // whose source pixels changed are drawn again; without it everything is
  // drawn.
  Drawn Draw(const std::uint8_t* picture, const std::uint8_t* previous, int width, int height,
             const Palette& palette, std::uint8_t* out, int outWidth, int outHeight, int pitchBytes);
  // Draws the output pixels that the pixels `changes` marks reach (its size
  // is the picture's). The first picture, or the first at a new size, is
  // drawn whole whatever it marks.
  Drawn Draw(const std::uint8_t* picture, const Changes& changes, const Palette& palette, std::uint8_t* out,
             int outWidth, int outHeight, int pitchBytes);
  // The output areas the last draw changed, at most kMostAreas of them (else
  // one, all that was drawn): runs of changed pixels in a source row, those
  // of neighbouring rows that meet taken together. They may overlap.
  static constexpr std::size_t kMostAreas = 1024;
  const std::vector<Drawn>& Areas() const { return areas_; }

 private:
  // Neighbouring output pixels (or rows) with the same taps: `count` of them
  // from `start`.
  struct Run {
    int start = 0;
    int count = 0;
    Tap tap;
  };
  static std::vector<Run> Runs(const std::vector<Tap>& taps);
  // Per source pixel: the outputs that reach it are [from, to).
  static void Reach(const std::vector<Tap>& taps, int sources, std::vector<int>& from, std::vector<int>& to);
  void FindAreas(const Changes& changes);
  bool Prepare(int width, int height, int outWidth, int outHeight);
  Drawn DrawMarked(const std::uint8_t* picture, const Changes* changes, const Palette& palette,
                   std::uint8_t* out, int pitchBytes);
  // Output columns [from, to) of source row `source` scaled across.
  void Fill(const std::uint8_t* source, int from, int to, const Palette& palette, std::uint32_t* line) const;
  // Source row `row` scaled across, at least over the current spans.
  const std::uint32_t* Line(const std::uint8_t* picture, int row, const Palette& palette);

  int width_ = 0, height_ = 0, outWidth_ = 0, outHeight_ = 0, words_ = 0;
  std::vector<Run> columnRuns_, rowRuns_;
  std::vector<int> runAt_;  // per output column: its column run
  // Per source column: the output columns that reach it are [from, to).
  std::vector<int> reachFrom_, reachTo_;
  std::vector<int> rowReachFrom_, rowReachTo_;  // the same for source rows
  // Source pixels [begin, end) of a row to draw, reaching output columns
  // [from, to): those on the current output rows.
  struct Span {
    int begin, end, from, to;
  };
  std::vector<Span> spans_;
  std::vector<std::uint64_t> wanted_;  // the pixels changed in the current output rows' sources
  // Two source rows scaled across, the pair a blended output row needs, and
  // the source pixels of each whose output is up to date.
  std::vector<std::uint32_t> lines_[2];
  std::vector<std::uint64_t> lineValid_[2];
  int lineRow_[2] = {-1, -1};
  int nextLine_ = 0;
  Changes scratch_;  // for Draw with a previous picture
  std::vector<Drawn> areas_;
  std::vector<int> active_, next_;  // areas that met the last source row, and this one
};

}  // namespace zorax::sdl
