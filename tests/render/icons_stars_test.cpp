// Collectable icons, the wrapping background stars and the menu star field.
#include "render/icons_stars.h"

#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "render_fixture.h"

namespace zorax {
namespace {

class IconsStarsTest : public RenderTest {};

TEST_F(IconsStarsTest, IconFrameIsCutAtTheCornersInTheKindsColour) {
  struct KindColour {
    i16 kind;
    int colour;
  };
  for (KindColour k :
       {KindColour{1, 2}, KindColour{2, 3}, KindColour{3, 4}, KindColour{4, 9}, KindColour{5, 11},
        KindColour{6, 14}, KindColour{0, 8}, KindColour{7, 8}, KindColour{-3, 8}}) {
    ClearScreen();
    const int x = 50, y = 60;
    DrawIcon(k.kind, x, y);
    for (int corner : {0, 1, 2, 3}) {
      int cx = corner & 1 ? x + 5 : x - 6;
      int cy = corner & 2 ? y + 5 : y - 6;
      EXPECT_EQ(PointColour(cx, cy), 0) << "kind " << k.kind << " corner " << corner;
    }
    // Four edges of 10 pixels each, and a blank ring between frame and picture.
    EXPECT_EQ(CountColour(k.colour, x - 6, y - 6, x + 5, y - 6), 10);
    EXPECT_EQ(CountColour(k.colour, x - 6, y + 5, x + 5, y + 5), 10);
    EXPECT_EQ(CountColour(k.colour, x - 6, y - 5, x - 6, y + 4), 10);
    EXPECT_EQ(CountColour(k.colour, x + 5, y - 5, x + 5, y + 4), 10);
    EXPECT_EQ(CountColour(0, x - 5, y - 5, x + 4, y - 5), 10);
    EXPECT_EQ(CountColour(0, x - 5, y + 4, x + 4, y + 4), 10);
    EXPECT_EQ(CountColour(0, x - 5, y - 5, x - 5, y + 4), 10);
    EXPECT_EQ(CountColour(0, x + 4, y - 5, x + 4, y + 4), 10);
    // Nothing outside the 12 x 12 square.
    EXPECT_EQ(CountColour(k.colour), CountColour(k.colour, x - 6, y - 6, x + 5, y + 5));
  }
}

TEST_F(IconsStarsTest, IconPictureHasBitSevenOnTheLeftAndRowZeroOnTop) {
  // The key: its ring (rows 1 to 5, bits 0 to 2) on the right, the shaft
  // (row 3, bits 2 to 7) pointing left.
  const int x = 100, y = 100;
  DrawIcon(kKey, x, y);
  EXPECT_EQ(PointColour(x + 2, y - 3), 14);  // row 1, value 2
  EXPECT_EQ(PointColour(x - 4, y - 1), 14);  // row 3, value 128: the end of the shaft
  EXPECT_EQ(PointColour(x + 3, y - 1), 14);  // row 3, value 1
  EXPECT_EQ(PointColour(x + 2, y - 1), 0);   // row 3, value 2 is a hole in the ring
  EXPECT_EQ(PointColour(x - 4, y - 4), 0);
  // A picture pixel for every set bit and nothing else inside the frame.
  for (i16 kind = 1; kind <= 6; ++kind) {
    ClearScreen();
    DrawIcon(kind, x, y);
    int bits = 0;
    for (i16 row : run.iconBitmaps[kind]) bits += std::popcount(static_cast<unsigned>(row) & 255u);
    EXPECT_EQ(CountColour(0, x - 5, y - 5, x + 4, y + 4), 100 - bits) << "kind " << kind;
  }
}

TEST_F(IconsStarsTest, SixIconsGolden) {
  const i16 y = 16;
  for (i16 kind = 1; kind <= 6; ++kind) DrawIcon(kind, static_cast<i16>(16 * kind), y);
  std::vector<std::uint8_t> strip;
  const int width = 16 * 7, height = 32;
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column)
      strip.push_back(static_cast<std::uint8_t>(PointColour(column, row)));
  }
  ExpectMatchesGoldenPng("render/icons", Picture{width, height, strip.data()});
}

struct StarCase {
  float x, y, z;
  float shipX, shipY;
  int screenX, screenY;  // mode 7: playfield 320 x 192
};

class FieldStarTest : public IconsStarsTest, public ::testing::WithParamInterface<StarCase> {};

TEST_P(FieldStarTest, StarWrapsAroundThePlayfield) {
  const StarCase& c = GetParam();
  for (Star& s : run.fieldStars) s = Star{c.x, c.y, c.z};
  world.shipX = c.shipX;
  world.shipY = c.shipY;
  DrawFieldStars();
  EXPECT_EQ(CountColour(15), 1);
  EXPECT_EQ(PointColour(c.screenX, c.screenY), 15);
}

INSTANTIATE_TEST_SUITE_P(Wrap, FieldStarTest,
                         ::testing::Values(
                             // At the start point a star sits at its share of the playfield.
                             StarCase{0.25f, 0.5f, 1.0f, 0, 0, 80, 96},
                             // Half a pixel rounds to the even neighbour: 0.5 to 0, 1.5 to 2.
                             StarCase{0.0f, 0.0f, 0.5f, -1.0f, -3.0f, 0, 2},
                             // Moving the ship right by playWidth / z brings the star back.
                             StarCase{0.25f, 0.5f, 0.5f, 640.0f, 384.0f, 80, 96},
                             // Left of the playfield's edge the remainder is negative: wrapped in.
                             StarCase{0.1f, 0.1f, 1.0f, 100.0f, 50.0f, 252, 161},
                             StarCase{0.9f, 0.9f, 1.0f, -100.0f, -30.0f, 68, 11},
                             // A star exactly on the right edge wraps to 0.
                             StarCase{0.5f, 0.5f, 1.0f, -160.0f, -96.0f, 0, 0}));

TEST_F(IconsStarsTest, FieldStarsStayInsideAfterAnyFlight) {
  for (float far : {1e9f, -1e9f, 3e38f, -3e38f, std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()}) {
    ClearScreen();
    world.shipX = far;
    world.shipY = -far;
    DrawFieldStars();
    EXPECT_EQ(CountColour(15, run.playWidth, 0, -1, -1), 0);
    EXPECT_EQ(CountColour(15, 0, run.playHeight, -1, -1), 0);
    EXPECT_GT(CountColour(15), 0);
  }
}

TEST_F(IconsStarsTest, FirstMenuStepPlacesEveryStarAndTheSecondDrawsThem) {
  StepMenuStars();
  EXPECT_EQ(CountColour(15), 0);
  EXPECT_EQ(run.menuStarReset, 1);
  EXPECT_EQ(run.menuStars[1].z, -1);
  for (int k = 0; k < 192; ++k) {
    if (k == 1) continue;
    EXPECT_EQ(run.menuStars[k].z, 12) << k;
    EXPECT_GE(run.menuStars[k].x, -0.5f);
    EXPECT_LT(run.menuStars[k].x, 0.5f);
  }

  ClearScreen();
  StepMenuStars();
  // Scale 14 around (160, 96); star 1 was placed anew instead of drawn.
  EXPECT_LE(CountColour(15), 191);
  for (int k = 0; k < 192; ++k) {
    if (k == 1) continue;
    const Star& s = run.menuStars[k];
    int sx = static_cast<int>(std::nearbyint(160 + 14 * s.x));
    int sy = static_cast<int>(std::nearbyint(96 + 14 * s.y));
    EXPECT_EQ(PointColour(sx, sy), 15) << k;
    EXPECT_EQ(s.z, k == 2 ? -1 : 13) << k;
  }
  EXPECT_EQ(run.menuStars[1].z, 12);
  EXPECT_EQ(CountColour(15, 0, 0, 145, -1), 0);
  EXPECT_EQ(CountColour(15, 175, 0, -1, -1), 0);
}

TEST_F(IconsStarsTest, MenuStarLeavesAtThePlayfieldSideAndTheScreenBottom) {
  // All other stars are placed anew at this step; star 0 is left alone.
  for (Star& s : run.menuStars) s.z = -1;
  run.menuStarReset = 100;
  run.menuStars[0] = Star{0.49f, 0.0f, 34};
  run.menuStars[5] = Star{0.0f, 0.49f, 29};  // scale 195: row 192, under the playfield
  StepMenuStars();
  EXPECT_EQ(PointColour(314, 96), 15);
  EXPECT_EQ(PointColour(160, 192), 15);
  EXPECT_EQ(CountColour(15), 2);
  EXPECT_EQ(run.menuStars[0].z, 35);
  EXPECT_EQ(run.menuStars[5].z, 30);

  ClearScreen();
  run.menuStars[5] = Star{0.0f, 0.53f, 30};  // scale 216: row 210, under the screen
  StepMenuStars();
  // At step 35 the scale is 343 and the star would be at column 328.
  EXPECT_EQ(run.menuStars[0].z, 12);
  EXPECT_EQ(run.menuStars[5].z, 12);
  EXPECT_EQ(PointColour(160, 199), 0);
}

TEST_F(IconsStarsTest, MenuStarsStandStillWhenSwitchedOff) {
  settings.backgroundStars = kFalse;
  auto before = run.menuStars;
  for (int i = 0; i < 5; ++i) StepMenuStars();
  EXPECT_EQ(run.menuStarReset, 0);
  for (int k = 0; k < 192; ++k) EXPECT_EQ(run.menuStars[k].z, before[k].z);
  EXPECT_EQ(CountColour(15), 0);
}

// A playback that no one watches draws no pixel (SetPictureDrawing(false)):
// icons and menu stars must still leave the last point referenced where
// drawing them leaves it, and fail in text mode as drawing does.
TEST_F(IconsStarsTest, UnseenIconsAndMenuStarsLeaveTheSameLastPoint) {
  struct DrawingOn {
    ~DrawingOn() { SetPictureDrawing(true); }
  } restore;
  auto lastAfter = [](bool drawing, const std::function<void()>& draw) {
    SetPictureDrawing(drawing);
    SetLastPoint(-1, -1);
    draw();
    SetPictureDrawing(true);
    return LastPoint();
  };
  // Every kind, a picture whose lowest rows are empty, one with bits above
  // the eighth (ignored) and one with nothing in it.
  run.iconBitmaps[2] = {0x18, 0x24, 0x42, 0, 0, 0, 0, 0};
  run.iconBitmaps[3][7] = static_cast<i16>(0x7F00 | 0x01);
  run.iconBitmaps[4][7] = static_cast<i16>(-256);
  run.iconBitmaps[5] = {};
  for (i16 kind : {-3, 0, 1, 2, 3, 4, 5, 6, 7}) {
    for (auto [x, y] : {std::pair<i16, i16>{50, 60}, std::pair<i16, i16>{-20, 300}}) {
      const Point drawn = lastAfter(true, [&] { DrawIcon(kind, x, y); });
      const Point unseen = lastAfter(false, [&] { DrawIcon(kind, x, y); });
      EXPECT_EQ(unseen.x, drawn.x) << "kind " << kind << " at " << x << "," << y;
      EXPECT_EQ(unseen.y, drawn.y) << "kind " << kind << " at " << x << "," << y;
    }
  }

  // The stars over enough steps for them to leave at every side.
  const auto stars = run.menuStars;
  const i16 reset = run.menuStarReset;
  std::vector<std::pair<int, int>> points[2];
  std::array<Star, 192> after[2];
  for (int drawing : {1, 0}) {
    run.menuStars = stars;
    run.menuStarReset = reset;
    SeedRandom(3.0);
    for (int step = 0; step < 60; ++step) {
      const Point p = lastAfter(drawing == 1, StepMenuStars);
      points[drawing].emplace_back(p.x, p.y);
    }
    after[drawing] = run.menuStars;
  }
  EXPECT_EQ(points[0], points[1]);
  for (std::size_t k = 0; k < stars.size(); ++k) {
    EXPECT_EQ(after[0][k].x, after[1][k].x) << k;
    EXPECT_EQ(after[0][k].z, after[1][k].z) << k;
  }

  // In text mode the first icon line and the first star drawn fail.
  SetScreen(0, 0, 0);
  SetPictureDrawing(false);
  EXPECT_THROW(DrawIcon(1, 50, 60), PlatformError);
  for (Star& s : run.menuStars) s = Star{0.1f, 0.1f, 20};
  EXPECT_THROW(StepMenuStars(), PlatformError);
}

TEST_F(IconsStarsTest, MenuStarResetWrapsAfterTheLastStar) {
  run.menuStarReset = 191;
  StepMenuStars();
  EXPECT_EQ(run.menuStarReset, 0);
  EXPECT_EQ(run.menuStars[0].z, -1);
}

}  // namespace
}  // namespace zorax
