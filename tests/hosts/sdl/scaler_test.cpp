// The window scaler: the 4:3 area, sharp taps that give every source pixel
// its share, finding what changed, and drawing only that.
#include "hosts/sdl/scaler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace zorax::sdl {
namespace {

TEST(FourByThreeArea, LetterboxesOrPillarboxesCentred) {
  struct Case {
    int w, h;
    Area expected;
  };
  for (const Case& c : std::vector<Case>{{960, 720, {0, 0, 960, 720}},
                                         {1920, 1080, {240, 0, 1440, 1080}},
                                         {800, 800, {0, 100, 800, 600}},
                                         {1, 1, {0, 0, 1, 1}},
                                         {0, 600, {0, 0, 0, 0}}}) {
    Area a = FourByThreeArea(c.w, c.h);
    EXPECT_EQ(a.x, c.expected.x) << c.w << "x" << c.h;
    EXPECT_EQ(a.y, c.expected.y) << c.w << "x" << c.h;
    EXPECT_EQ(a.width, c.expected.width) << c.w << "x" << c.h;
    EXPECT_EQ(a.height, c.expected.height) << c.w << "x" << c.h;
  }
}

// Enlarging: neighbours only, at most one mixed pixel per source edge, and
// every source pixel covers exactly its share of the output (no uneven rows).
TEST(AxisTaps, EnlargingIsSharpAndEven) {
  for (auto [src, dst] : std::vector<std::pair<int, int>>{{350, 720},
                                                          {400, 720},
                                                          {200, 720},
                                                          {640, 960},
                                                          {320, 960},
                                                          {350, 1080},
                                                          {400, 1440},
                                                          {640, 641}}) {
    std::vector<Tap> taps = AxisTaps(src, dst);
    ASSERT_EQ(static_cast<int>(taps.size()), dst);
    std::vector<double> share(src, 0.0);
    int mixed = 0;
    for (int d = 0; d < dst; ++d) {
      const Tap& t = taps[d];
      ASSERT_GE(t.first, 0);
      ASSERT_LT(t.second, src);
      if (t.weight == 0) {
        EXPECT_EQ(t.first, t.second);
      } else {
        EXPECT_EQ(t.second, t.first + 1) << src << "->" << dst << " at " << d;
        ++mixed;
      }
      if (d > 0) {
        EXPECT_GE(t.first, taps[d - 1].first);
      }
      share[t.first] += (256 - t.weight) / 256.0;
      share[t.second] += t.weight / 256.0;
    }
    EXPECT_LE(mixed, src - 1);
    double scale = static_cast<double>(dst) / src;
    for (int s = 0; s < src; ++s)
      EXPECT_NEAR(share[s], scale, 2.0 / 256) << src << "->" << dst << " row " << s;
    // A whole multiple mixes nothing.
    if (dst % src == 0) {
      EXPECT_EQ(mixed, 0);
    }
  }
}

TEST(AxisTaps, ShrinkingStaysInRange) {
  std::vector<Tap> taps = AxisTaps(640, 320);
  ASSERT_EQ(taps.size(), 320u);
  for (const Tap& t : taps) {
    EXPECT_GE(t.first, 0);
    EXPECT_LT(t.second, 640);
    EXPECT_LE(t.second - t.first, 1);
  }
}

TEST(BlendPixels, MixesEachChannel) {
  EXPECT_EQ(BlendPixels(0x00000000u, 0xFFFFFFFFu, 0), 0x00000000u);
  EXPECT_EQ(BlendPixels(0x00000000u, 0xFFFFFFFFu, 256), 0xFFFFFFFFu);
  EXPECT_EQ(BlendPixels(0x00FF0000u, 0x000000FFu, 128), 0x007F007Fu);
  EXPECT_EQ(BlendPixels(0xFF00AA00u, 0x0000AA00u, 64), 0xBF00AA00u);
}

class ScalerDraw : public ::testing::Test {
 protected:
  static constexpr int kW = 320, kH = 200;
  Palette palette =
      MakePalette({0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA, 0x555555,
                   0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF});
  std::vector<std::uint8_t> picture = std::vector<std::uint8_t>(kW * kH);
  void SetUp() override {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) picture[y * kW + x] = static_cast<std::uint8_t>((x / 7 + y / 3) & 15);
  }
};

TEST_F(ScalerDraw, WholeMultipleIsNearestNeighbour) {
  const int ow = 960, oh = 600, pitch = ow * 4 + 16;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(pitch) * oh);
  Scaler scaler;
  Drawn drawn = scaler.Draw(picture.data(), nullptr, kW, kH, palette, out.data(), ow, oh, pitch);
  EXPECT_EQ(drawn.x, 0);
  EXPECT_EQ(drawn.y, 0);
  EXPECT_EQ(drawn.width, ow);
  EXPECT_EQ(drawn.height, oh);
  for (int y = 0; y < oh; ++y) {
    const auto* line = reinterpret_cast<const std::uint32_t*>(out.data() + y * pitch);
    for (int x = 0; x < ow; ++x) ASSERT_EQ(line[x], palette[picture[(y / 3) * kW + x / 3]]) << x << "," << y;
  }
}

// Any size: each output pixel is its taps' blend (the fast paths agree with
// the plain arithmetic).
TEST_F(ScalerDraw, EveryPixelIsItsTapsBlend) {
  for (auto [ow, oh] : std::vector<std::pair<int, int>>{{1037, 731}, {333, 250}}) {
    const int pitch = ow * 4;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(pitch) * oh);
    Scaler scaler;
    scaler.Draw(picture.data(), nullptr, kW, kH, palette, out.data(), ow, oh, pitch);
    std::vector<Tap> cols = AxisTaps(kW, ow), rows = AxisTaps(kH, oh);
    auto at = [&](int sx, int sy) { return palette[picture[sy * kW + sx]]; };
    for (int y = 0; y < oh; ++y) {
      const auto* line = reinterpret_cast<const std::uint32_t*>(out.data() + y * pitch);
      for (int x = 0; x < ow; ++x) {
        const Tap& c = cols[x];
        const Tap& r = rows[y];
        std::uint32_t top = BlendPixels(at(c.first, r.first), at(c.second, r.first), c.weight);
        std::uint32_t bottom = BlendPixels(at(c.first, r.second), at(c.second, r.second), c.weight);
        ASSERT_EQ(line[x], BlendPixels(top, bottom, r.weight)) << ow << "x" << oh << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(ScalerDraw, RedrawsOnlyWhatChangedAndMatchesAFullDraw) {
  const int ow = 800, oh = 600, pitch = ow * 4;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(pitch) * oh), fresh(out.size());
  Scaler scaler, other;
  scaler.Draw(picture.data(), nullptr, kW, kH, palette, out.data(), ow, oh, pitch);
  std::vector<std::uint8_t> before = picture;
  picture[100 * kW + 5] = 15;  // one pixel near the left of row 100 changes
  Drawn drawn = scaler.Draw(picture.data(), before.data(), kW, kH, palette, out.data(), ow, oh, pitch);
  // Row 100 covers output rows 300..302, pixel 5 columns 12.5..15; a
  // straddling row or column on each side may mix in.
  EXPECT_GE(drawn.y, 299);
  EXPECT_LE(drawn.y, 300);
  EXPECT_GE(drawn.height, 3);
  EXPECT_LE(drawn.height, 5);
  EXPECT_EQ(drawn.x, 12);
  EXPECT_EQ(drawn.width, 3);  // that pixel's columns, not the whole row
  ASSERT_EQ(scaler.Areas().size(), 1u);
  EXPECT_EQ(scaler.Areas()[0].x, drawn.x);
  EXPECT_EQ(scaler.Areas()[0].width, drawn.width);
  other.Draw(picture.data(), nullptr, kW, kH, palette, fresh.data(), ow, oh, pitch);
  EXPECT_EQ(out, fresh);
  // Changes in many places, drawn piecemeal, still match a full draw.
  before = picture;
  for (int i = 0; i < 300; ++i) picture[(i * 7919) % picture.size()] ^= 5;
  scaler.Draw(picture.data(), before.data(), kW, kH, palette, out.data(), ow, oh, pitch);
  other.Draw(picture.data(), nullptr, kW, kH, palette, fresh.data(), ow, oh, pitch);
  EXPECT_EQ(out, fresh);
  // Changes too scattered to list one by one: the display is told of one
  // area, all that was drawn.
  before = picture;
  for (int y = 0; y < kH; y += 2)
    for (int x = 0; x < kW; x += 8) picture[y * kW + x] ^= 1;
  drawn = scaler.Draw(picture.data(), before.data(), kW, kH, palette, out.data(), ow, oh, pitch);
  ASSERT_EQ(scaler.Areas().size(), 1u);
  EXPECT_EQ(scaler.Areas()[0].x, drawn.x);
  EXPECT_EQ(scaler.Areas()[0].y, drawn.y);
  EXPECT_EQ(scaler.Areas()[0].width, drawn.width);
  EXPECT_EQ(scaler.Areas()[0].height, drawn.height);
  other.Draw(picture.data(), nullptr, kW, kH, palette, fresh.data(), ow, oh, pitch);
  EXPECT_EQ(out, fresh);
  // Nothing changed: nothing drawn.
  EXPECT_EQ(scaler.Draw(picture.data(), picture.data(), kW, kH, palette, out.data(), ow, oh, pitch).height,
            0);
}

// What changed between two pictures, pixel by pixel, at widths that fill
// whole blocks, part of one, and less than a word.
TEST(Changes, MarksExactlyThePixelsThatDifferAndKeepsACopy) {
  std::mt19937 random(7);
  for (auto [w, h] : std::vector<std::pair<int, int>>{{640, 350}, {100, 7}, {37, 5}, {3, 2}}) {
    std::vector<std::uint8_t> before(static_cast<std::size_t>(w) * h), after;
    for (auto& p : before) p = static_cast<std::uint8_t>(random() % 16);
    after = before;
    for (int i = 0; i < 40; ++i)
      after[random() % after.size()] ^= static_cast<std::uint8_t>(1 + random() % 15);
    after.back() ^= 1;  // the very last pixel, in the last (perhaps partial) word
    Changes changes;
    std::vector<std::uint8_t> previous = before;
    ASSERT_TRUE(changes.Compare(after.data(), previous.data(), w, h));
    EXPECT_EQ(previous, before);  // comparing leaves both alone
    Changes taken;
    std::vector<std::uint8_t> kept = before;
    ASSERT_TRUE(taken.Take(after.data(), kept.data(), w, h));
    EXPECT_EQ(kept, after);
    for (int y = 0; y < h; ++y) {
      bool rowDiffers = false;
      for (int x = 0; x < w; ++x) {
        const bool differs = before[y * w + x] != after[y * w + x];
        rowDiffers |= differs;
        EXPECT_EQ(changes.Marked(x, y), differs) << w << "x" << h << " at " << x << "," << y;
        EXPECT_EQ(taken.Marked(x, y), differs) << w << "x" << h << " at " << x << "," << y;
      }
      EXPECT_EQ(changes.RowChanged(y), rowDiffers) << w << "x" << h << " row " << y;
      // Nothing is marked past the last pixel.
      for (int x = w; x < changes.Words() * 64; ++x) EXPECT_EQ((changes.Row(y)[x / 64] >> (x % 64)) & 1, 0u);
    }
    EXPECT_FALSE(taken.Take(after.data(), kept.data(), w, h));
    for (int y = 0; y < h; ++y) EXPECT_FALSE(taken.RowChanged(y));
  }
}

// The scaler against the plain arithmetic (each output pixel the blend of its
// taps) on random pictures at many sizes, drawn whole and then changed bit by
// bit, both with the changes found by the host's single pass and against the
// previous picture.
TEST(ScalerAgainstReference, RandomPicturesAtManySizes) {
  const Palette palette =
      MakePalette({0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA, 0x555555,
                   0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF});
  struct Case {
    int w, h, ow, oh;
  };
  std::mt19937 random(2024);
  for (const Case& c : std::vector<Case>{{320, 200, 960, 720},
                                         {640, 350, 960, 720},
                                         {640, 400, 1440, 1080},
                                         {640, 350, 1037, 731},
                                         {640, 350, 400, 300},
                                         {320, 200, 321, 241},
                                         {37, 5, 100, 13},
                                         {70, 9, 70, 9}}) {
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(c.w) * c.h);
    for (auto& p : picture) p = static_cast<std::uint8_t>(random() % 16);
    const std::vector<Tap> cols = AxisTaps(c.w, c.ow), rows = AxisTaps(c.h, c.oh);
    const int pitch = c.ow * 4 + 12;  // rows with room to spare, which stays untouched
    constexpr std::uint8_t kUntouched = 0xA5;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(pitch) * c.oh, kUntouched), compared = out;
    auto check = [&](const std::vector<std::uint8_t>& image, int round) {
      // Each source row blended across, then each output row blended down.
      std::vector<std::uint32_t> across(static_cast<std::size_t>(c.h) * c.ow);
      for (int sy = 0; sy < c.h; ++sy) {
        for (int x = 0; x < c.ow; ++x) {
          const Tap& t = cols[x];
          across[sy * c.ow + x] = BlendPixels(palette[picture[sy * c.w + t.first]],
                                              palette[picture[sy * c.w + t.second]], t.weight);
        }
      }
      for (int y = 0; y < c.oh; ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(image.data() + y * pitch);
        const Tap& r = rows[y];
        for (int x = 0; x < c.ow; ++x) {
          ASSERT_EQ(line[x], BlendPixels(across[r.first * c.ow + x], across[r.second * c.ow + x], r.weight))
              << c.w << "x" << c.h << " -> " << c.ow << "x" << c.oh << " round " << round << " at " << x
              << "," << y;
        }
        for (int b = c.ow * 4; b < pitch; ++b) ASSERT_EQ(image[y * pitch + b], kUntouched);
      }
    };
    Scaler scaler, other;
    Changes changes;
    std::vector<std::uint8_t> kept = picture;
    Drawn drawn = scaler.Draw(picture.data(), nullptr, c.w, c.h, palette, out.data(), c.ow, c.oh, pitch);
    EXPECT_EQ(drawn.width, c.ow);
    EXPECT_EQ(drawn.height, c.oh);
    other.Draw(picture.data(), nullptr, c.w, c.h, palette, compared.data(), c.ow, c.oh, pitch);
    check(out, 0);
    for (int round = 1; round <= 4; ++round) {
      std::vector<std::uint8_t> previous = picture;
      if (round == 4) {
        for (auto& p : picture) p = static_cast<std::uint8_t>(random() % 16);  // everything changes
      } else {
        // Single pixels, like moving stars, and a run along a row.
        for (int i = 0; i < 40 * round; ++i) picture[random() % picture.size()] = random() % 16;
        const int y = static_cast<int>(random() % c.h), x = static_cast<int>(random() % c.w);
        for (int i = x; i < std::min(c.w, x + 19); ++i) picture[y * c.w + i] = random() % 16;
      }
      ASSERT_TRUE(changes.Take(picture.data(), kept.data(), c.w, c.h));
      const std::vector<std::uint8_t> shown = out;
      scaler.Draw(kept.data(), changes, palette, out.data(), c.ow, c.oh, pitch);
      check(out, round);
      // Every output pixel that changed lies in an area the display is told of.
      const std::vector<Drawn>& areas = scaler.Areas();
      ASSERT_FALSE(areas.empty());
      ASSERT_LE(areas.size(), Scaler::kMostAreas);
      std::vector<bool> told(static_cast<std::size_t>(c.ow) * c.oh);
      for (const Drawn& a : areas) {
        ASSERT_GE(a.x, 0);
        ASSERT_GE(a.y, 0);
        ASSERT_LE(a.x + a.width, c.ow);
        ASSERT_LE(a.y + a.height, c.oh);
        for (int y = a.y; y < a.y + a.height; ++y)
          for (int x = a.x; x < a.x + a.width; ++x) told[y * c.ow + x] = true;
      }
      for (int y = 0; y < c.oh; ++y) {
        for (int x = 0; x < c.ow; ++x) {
          const bool changed = std::memcmp(&out[y * pitch + 4 * x], &shown[y * pitch + 4 * x], 4) != 0;
          ASSERT_TRUE(!changed || told[y * c.ow + x])
              << c.w << "x" << c.h << " round " << round << " at " << x << "," << y;
        }
      }
      other.Draw(picture.data(), previous.data(), c.w, c.h, palette, compared.data(), c.ow, c.oh, pitch);
      EXPECT_EQ(compared, out) << c.w << "x" << c.h << " -> " << c.ow << "x" << c.oh << " round " << round;
    }
  }
}

}  // namespace
}  // namespace zorax::sdl
