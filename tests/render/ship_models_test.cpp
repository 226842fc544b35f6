// The ship models: flame lengths and their random flicker, the Lander's
// centre flame, the TARDIS lamp, the fallback stroke, the preview, and sheets
// of every model at four headings in both modes.
#include "render/ship_models.h"

#include <string>
#include <vector>

#include "render_fixture.h"

namespace zorax {
namespace {

class ShipModelsTest : public RenderTest {};

constexpr int kShipColour = 2;

TEST_F(ShipModelsTest, EveryModelDrawsExactlyOneRandomNumber) {
  for (int model : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, -1, 1000}) {
    SeedRandom(model + 3.0);
    RandomUnit();
    float second = RandomUnit();
    SeedRandom(model + 3.0);
    DrawShip(static_cast<i16>(model), kShipColour, 160, 96, 0, 1.0f);
    EXPECT_EQ(RandomUnit(), second) << "model " << model;
  }
}

TEST_F(ShipModelsTest, FlameLengthFollowsTheThrottle) {
  for (int seed = 0; seed < 40; ++seed) {
    SeedRandom(seed);
    DrawShip(0, kShipColour, 160, 96, 0, 0.0f);
    EXPECT_EQ(LastFlameLength(), -1);
    DrawShip(0, kShipColour, 160, 96, 0, 0.0625f);
    EXPECT_EQ(LastFlameLength(), 0);
    DrawShip(0, kShipColour, 160, 96, 0, 1.0f);
    EXPECT_GE(LastFlameLength(), 10);
    EXPECT_LE(LastFlameLength(), 15);
  }
}

TEST_F(ShipModelsTest, NoThrottleNoFlameAndLowThrottleFlatStrokes) {
  for (int model = 0; model < 12; ++model) {
    ClearScreen();
    DrawShip(static_cast<i16>(model), kShipColour, 160, 96, 0, 0.0f);
    EXPECT_EQ(CountColour(14), 0) << "model " << model;
  }
  // At 1/16 throttle each of the two flames is a flat stroke from 4 pixels
  // left of its anchor to 4 pixels right of it, on the anchor's row.
  ClearScreen();
  DrawShip(0, kShipColour, 160, 96, 0, 0.0625f);
  Point anchor = LastPoint();
  EXPECT_EQ(CountColour(14), 18);
  EXPECT_EQ(CountColour(14, 0, anchor.y, -1, anchor.y), 18);
  EXPECT_EQ(CountColour(14, anchor.x - 4, anchor.y, anchor.x + 4, anchor.y), 9);
}

struct CentreFlame {
  int outer;   // flameLength of the outer engines
  int centre;  // the centre engine's
};

class CentreFlameTest : public ShipModelsTest, public ::testing::WithParamInterface<CentreFlame> {};

TEST_P(CentreFlameTest, CentreEngineBurnsShorter) {
  const CentreFlame& c = GetParam();
  // The throttle that gives the wanted outer flame with the next random
  // number of the sequence.
  SeedRandom(5.0);
  float r = RandomUnit();
  float throttle = (static_cast<float>(c.outer) / (r * 0.3f + 0.7f) + 1.0f) / 16.0f;
  SeedRandom(5.0);
  DrawShip(0, kShipColour, 160, 96, 0, throttle);
  ASSERT_EQ(LastFlameLength(), c.outer);

  ClearScreen();
  SeedRandom(5.0);
  DrawShip(7, kShipColour, 160, 96, 0, throttle);
  EXPECT_EQ(LastFlameLength(), c.centre);
  // The centre flame hangs from the point where the drawing ends: its tip is
  // `centre` pixels below it; without it nothing yellow is below that point.
  Point anchor = LastPoint();
  if (c.centre >= 0) {
    EXPECT_EQ(PointColour(anchor.x, anchor.y + c.centre), 14);
    EXPECT_EQ(PointColour(anchor.x, anchor.y + c.centre + 1), 0);
  } else {
    EXPECT_EQ(CountColour(14, anchor.x - 4, anchor.y, anchor.x + 4, anchor.y + 8), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Lander, CentreFlameTest,
                         ::testing::Values(CentreFlame{15, 13}, CentreFlame{10, 7}, CentreFlame{4, 0},
                                           CentreFlame{3, -1}));

TEST_F(ShipModelsTest, LevelCompleteHidesFlamesButTheLampBlinks) {
  run.levelCompleted = kTrue;
  DrawShip(0, kShipColour, 160, 96, 0, 1.0f);
  EXPECT_EQ(CountColour(14), 0);

  // The lamp steps Grey, Silver, White, Silver, Grey six times a second.
  struct Moment {
    double timeOfDay;
    int colour;
  };
  for (Moment m :
       {Moment{100.0, 8}, Moment{100.2, 7}, Moment{100.35, 15}, Moment{100.5, 7}, Moment{100.7, 8}}) {
    host.SetTimeOfDay(m.timeOfDay);
    ClearScreen();
    DrawShip(11, kShipColour, 160, 96, 0, 1.0f);
    Point lamp = LastPoint();
    EXPECT_EQ(PointColour(lamp.x, lamp.y), m.colour) << "at " << m.timeOfDay;
  }
  // With the engine off it glows steady brown.
  for (float throttle : {0.0f, 0.0625f}) {
    ClearScreen();
    DrawShip(11, kShipColour, 160, 96, 0, throttle);
    Point lamp = LastPoint();
    EXPECT_EQ(PointColour(lamp.x, lamp.y), 6);
  }
}

TEST_F(ShipModelsTest, UnknownModelsDrawTheFallbackStroke) {
  for (int model : {12, -1, 32767}) {
    ClearScreen();
    DrawShip(static_cast<i16>(model), 9, 100, 100, 0, 1.0f);
    EXPECT_EQ(PointColour(100, 100), 9);
    EXPECT_EQ(PointColour(100, 90), 9);
    EXPECT_EQ(PointColour(100, 80), 4);
    EXPECT_EQ(PointColour(100, 68), 4);
    EXPECT_EQ(LastPoint().y, 68);
    EXPECT_EQ(CountColour(9) + CountColour(4), 33);
  }
}

TEST_F(ShipModelsTest, PreviewTurnsWithTheClock) {
  // At about one second the clock reads 0.99: angle 89, throttle near 0.5.
  host.SetTimeOfDay(1.0);
  run.levelCompleted = kTrue;  // the picture without its random flame
  DrawShipPreview(3, 5, 160, 96);
  std::vector<std::uint8_t> preview = Page();
  ClearScreen();
  DrawShip(3, 5, 160, 96, 89, 0.5f);
  EXPECT_EQ(Page(), preview);

  run.levelCompleted = kFalse;
  for (int i = 0; i < 10; ++i) {
    DrawShipPreview(3, 5, 160, 96);
    EXPECT_GE(LastFlameLength(), 5);
    EXPECT_LE(LastFlameLength(), 7);
  }
}

// One sheet per mode and flame state: rows are the models, columns the turn
// angles 0, 90, 180 and 270; several screens stacked into one picture.
class ShipSheetTest : public RenderTest {
 protected:
  void ExpectShipSheet(int mode, float throttle, const std::string& name) {
    EnterMode(mode);
    const int cellWidth = ScreenWidth() / 4;
    // The tallest models need about 70 pixels.
    const int rowsPerScreen = mode == 7 ? 2 : 3;
    const int cellHeight = ScreenHeight() / rowsPerScreen;
    const int screenRows = cellHeight * rowsPerScreen;
    std::vector<std::uint8_t> sheet;
    for (int first = 0; first < 12; first += rowsPerScreen) {
      ClearScreen();
      for (int row = 0; row < rowsPerScreen; ++row) {
        for (int column = 0; column < 4; ++column) {
          DrawShip(static_cast<i16>(first + row), 15, static_cast<i16>(cellWidth * column + cellWidth / 2),
                   static_cast<i16>(cellHeight * row + cellHeight / 2), static_cast<i16>(90 * column),
                   throttle);
        }
      }
      for (int y = 0; y < screenRows; ++y) {
        for (int x = 0; x < ScreenWidth(); ++x) sheet.push_back(static_cast<std::uint8_t>(PointColour(x, y)));
      }
    }
    Picture picture{ScreenWidth(), static_cast<int>(sheet.size()) / ScreenWidth(), sheet.data()};
    ExpectMatchesGoldenPng(name, picture);
  }
};

TEST_F(ShipSheetTest, Mode7WithoutFlames) { ExpectShipSheet(7, 0.0f, "render/ships_320x200_no_flame"); }
TEST_F(ShipSheetTest, Mode7FullFlames) { ExpectShipSheet(7, 1.0f, "render/ships_320x200_full_flame"); }
TEST_F(ShipSheetTest, Mode9WithoutFlames) { ExpectShipSheet(9, 0.0f, "render/ships_640x350_no_flame"); }
TEST_F(ShipSheetTest, Mode9FullFlames) { ExpectShipSheet(9, 1.0f, "render/ships_640x350_full_flame"); }

}  // namespace
}  // namespace zorax
