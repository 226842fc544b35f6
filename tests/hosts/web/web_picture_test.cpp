// The browser host redraws only the rectangle of a picture that changed: it
// must hold every changed pixel, and no more than their bounding box.
#include "hosts/web/web_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace zorax::web {
namespace {

// Every case in the table uses one 320 by 200 picture; the corner cases put pixels at kW - 1 and
// kH - 1.
constexpr int kW = 320, kH = 200;

struct Change {
  int x, y;
};

// The expected region is given as x, y, width and height; "nothing changed" expects all four to be
// zero.
struct RegionCase {
  const char* what;
  std::vector<Change> changes;
  Region region;
};

TEST(WebPicture, ChangedRegionIsTheBoundingBoxOfTheChanges) {
  // Worked example for "two rows": changes at (200, 3) and (5, 7) give left 5, right 200, top 3
  // and bottom 7, so the width is 200 - 5 + 1 = 196 and the height is 7 - 3 + 1 = 5.
  const RegionCase cases[] = {
      {"nothing changed", {}, {0, 0, 0, 0}},
      {"one pixel", {{17, 42}}, {17, 42, 1, 1}},
      {"the first pixel", {{0, 0}}, {0, 0, 1, 1}},
      {"the last pixel", {{kW - 1, kH - 1}}, {kW - 1, kH - 1, 1, 1}},
      {"two opposite corners", {{0, kH - 1}, {kW - 1, 0}}, {0, 0, kW, kH}},
      // The leftmost change is in the lower row, the rightmost in the upper.
      {"two rows", {{200, 3}, {5, 7}}, {5, 3, 196, 5}},
      {"a row in between reaches further", {{50, 10}, {300, 11}, {60, 12}}, {50, 10, 251, 3}},
  };
  for (const RegionCase& c : cases) {
    std::vector<std::uint8_t> before(kW * kH, 1), after(kW * kH, 1);
    // Both pictures start filled with 1, so writing 9 makes each listed pixel differ. The index is
    // row-major: y times kW plus x.
    for (Change ch : c.changes) after[ch.y * kW + ch.x] = 9;
    Region r = ChangedRegion(before.data(), after.data(), kW, kH);
    EXPECT_EQ(r.x, c.region.x) << c.what;
    EXPECT_EQ(r.y, c.region.y) << c.what;
    EXPECT_EQ(r.width, c.region.width) << c.what;
    EXPECT_EQ(r.height, c.region.height) << c.what;
  }
}

TEST(WebPicture, ChangedRegionAgreesWithALookAtEveryPixel) {
  // The fixed seed makes every round repeatable, and each failure names its round.
  std::mt19937 random(14);
  for (int round = 0; round < 300; ++round) {
    const int w = 1 + static_cast<int>(random() % 40), h = 1 + static_cast<int>(random() % 30);
    std::vector<std::uint8_t> before(w * h), after;
    for (auto& p : before) p = static_cast<std::uint8_t>(random() % 16);
    after = before;
    const int changes = static_cast<int>(random() % 5);
    // XOR with a value from 1 to 15 always changes the byte. Two hits on one pixel can cancel, so
    // the expected box comes from comparing pixels, not from this list.
    for (int i = 0; i < changes; ++i)
      after[random() % after.size()] ^= static_cast<std::uint8_t>(1 + random() % 15);

    // The starting values lie outside the picture, so the first changed pixel replaces all four. A
    // right that is still negative means nothing changed.
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (before[y * w + x] == after[y * w + x]) continue;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    Region r = ChangedRegion(before.data(), after.data(), w, h);
    if (right < 0) {
      // With no change only the width is checked, as the table's case also expects zero.
      EXPECT_EQ(r.width, 0) << "round " << round;
      continue;
    }
    EXPECT_EQ(r.x, left) << "round " << round;
    EXPECT_EQ(r.y, top) << "round " << round;
    EXPECT_EQ(r.width, right - left + 1) << "round " << round;
    EXPECT_EQ(r.height, bottom - top + 1) << "round " << round;
  }
}

// A missing picture, a zero width or a negative height each give a zero width.
TEST(WebPicture, NoPicturesOrNoSizeIsNoChange) {
  std::vector<std::uint8_t> a(4, 0), b(4, 1);
  EXPECT_EQ(ChangedRegion(nullptr, b.data(), 2, 2).width, 0);
  EXPECT_EQ(ChangedRegion(a.data(), nullptr, 2, 2).width, 0);
  EXPECT_EQ(ChangedRegion(a.data(), b.data(), 0, 2).width, 0);
  EXPECT_EQ(ChangedRegion(a.data(), b.data(), 2, -1).width, 0);
}

}  // namespace
}  // namespace zorax::web
