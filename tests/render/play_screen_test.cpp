// The play screen: the status line of each game type, the one-frame message,
// the camera's rounding, the goal, guide line and icon rows, the random
// numbers each step draws, and whole frames against golden pictures.
#include "render/play_screen.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "render_fixture.h"

namespace zorax {
namespace {

class PlayScreenTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    game.gameType = kStandard;
    game.lives = 3;
    game.score = 120;
    game.level = 1;
    world.shipHeading = 180;
    // The goal out of sight and far enough for the guide line.
    world.goalX = 0;
    world.goalY = 2000;
    world.asteroidCount = 0;
  }

  // The status row's pixels.
  static std::vector<std::uint8_t> StatusRow() {
    std::vector<std::uint8_t> row;
    for (int y = run.playHeight; y < run.screenHeight; ++y) {
      for (int x = 0; x < run.screenWidth; ++x) row.push_back(static_cast<std::uint8_t>(PointColour(x, y)));
    }
    return row;
  }

  // What the status row shows with `text` printed from `column` in `colour`.
  static std::vector<std::uint8_t> ExpectedStatusRow(const std::string& text, int column, int colour = 15) {
    ClearScreen();
    Locate(run.textRows, column);
    SetColour(colour);
    PrintText(text, false);
    return StatusRow();
  }

  // Random numbers the frame drew: how far the sequence of SeedRandom(seed)
  // has gone.
  static int RandomNumbersUsedBy(void (*render)(), double seed) {
    SeedRandom(seed);
    render();
    float next = RandomUnit();
    SeedRandom(seed);
    for (int used = 0; used < 1000; ++used) {
      if (RandomUnit() == next) return used;
    }
    return -1;
  }

  // A fixed scene: asteroids whole and bursting on a ring around the ship,
  // the four collectables, two plasma shots and what the ship carries.
  void FillScene(GameType type, int asteroids) {
    game.gameType = type;
    world.shipX = 1000;
    world.shipY = -400;
    world.shipHeading = 150;
    world.shipThrottle = 0.8f;
    world.asteroidCount = static_cast<i16>(asteroids);
    for (int i = 0; i < asteroids; ++i) {
      Asteroid& a = world.asteroids[i];
      float angle = static_cast<float>(i) * 2.39996f;
      float distance = 60.0f + static_cast<float>((i * 37) % 200);
      a.x = world.shipX + std::sin(angle) * distance * 1.4f;
      a.y = world.shipY + std::cos(angle) * distance * 0.8f;
      a.radius = static_cast<i16>(8 + (i * 7) % 25);
      a.burstFrame = static_cast<i16>(i % 3 == 0 ? (i * 5) % 32 : 0);
    }
    const i16 kinds[4] = {kExtraLife, kTimeBonus, kForceField, kKey};
    for (int i = 0; i < 4; ++i) {
      world.collectables[i].x = world.shipX - 120 + 70.0f * i;
      world.collectables[i].y = world.shipY + (i % 2 == 0 ? -60.0f : 70.0f);
      world.collectables[i].kind = kinds[i];
    }
    world.plasmaShots[0] = PlasmaShot{world.shipX + 30, world.shipY - 40, 0, 0, 0, 10};
    world.plasmaShots[1] = PlasmaShot{world.shipX - 50, world.shipY + 10, 0, 0, 0, 3};
    game.forceFields = 2;
    game.powerUpKind = kPlasmaBall;
    game.powerUpCount = 3;
    world.keysHeld = 1;
    world.goalX = world.shipX + 110;
    world.goalY = world.shipY - 80;
    world.barrierRings = 2;
    world.frameCounter = 3;
  }
};

struct StatusCase {
  int mode;
  GameType type;
  i16 lives, score, level, secondsLeft;
  const char* text;
  int column;  // where the centred text starts
};

class StatusLineTest : public PlayScreenTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusLineTest, StatusLineIsBuiltFromPaddedFieldsAndCentred) {
  const StatusCase& c = GetParam();
  EnterMode(c.mode);
  game.gameType = c.type;
  game.lives = c.lives;
  game.score = c.score;
  game.level = c.level;
  game.secondsLeft = c.secondsLeft;
  RenderFrame();
  std::vector<std::uint8_t> shown = StatusRow();
  EXPECT_EQ(shown, ExpectedStatusRow(c.text, c.column)) << c.text;
}

INSTANTIATE_TEST_SUITE_P(GameTypes, StatusLineTest,
                         ::testing::Values(
                             // 31 characters: 4 blanks before them in 40 columns, 24 in 80.
                             StatusCase{7, kStandard, 3, 120, 1, 0, "LIVES: 3  SCORE: 120   LEVEL: 1", 5},
                             StatusCase{9, kStandard, 3, 120, 1, 0, "LIVES: 3  SCORE: 120   LEVEL: 1", 25},
                             // Too wide for its field: printed whole; a minus sign takes the blank.
                             StatusCase{7, kStandard, 1000, -5, 12, 0, "LIVES: 1000SCORE:-5     LEVEL: 12",
                                        5},
                             StatusCase{7, kTargetPractice, 3, 0, 1, 120, "SCORE: 0    TIME: 120", 11},
                             StatusCase{9, kTargetPractice, 3, 57, 1, 9, "SCORE: 57   TIME: 9 ", 31},
                             StatusCase{7, kDistanceChallenge, 3, 321, 1, 0, "SCORE: 321 ", 15},
                             StatusCase{9, kDistanceChallenge, 3, 32767, 1, 0, "SCORE: 32767", 35}));

TEST_F(PlayScreenTest, MessageIsShownForOneFrameOnly) {
  run.statusMessage = "Paused";
  RenderFrame();
  EXPECT_EQ(StatusRow(), ExpectedStatusRow("Paused", 18));
  EXPECT_TRUE(run.statusMessage.empty());
  RenderFrame();
  EXPECT_EQ(StatusRow(), ExpectedStatusRow("LIVES: 3  SCORE: 120   LEVEL: 1", 5));
  // One blank empties the row; so does an unknown game type.
  run.statusMessage = " ";
  RenderFrame();
  EXPECT_EQ(CountColour(0, 0, run.playHeight, -1, -1), run.screenWidth * run.cellHeight);
  game.gameType = static_cast<GameType>(3);
  RenderFrame();
  EXPECT_EQ(CountColour(0, 0, run.playHeight, -1, -1), run.screenWidth * run.cellHeight);
}

TEST_F(PlayScreenTest, LevelCompleteFlickersWhiteAndYellow) {
  run.levelCompleted = kTrue;
  run.statusMessage.clear();
  host.SetTimeOfDay(100.0);  // reads 99.96: 1000 tenths, even
  RenderFrame();
  EXPECT_EQ(StatusRow(), ExpectedStatusRow("Level complete!", 13, 15));
  host.SetTimeOfDay(100.1);  // reads 100.07: 1001 tenths, odd
  RenderFrame();
  EXPECT_EQ(StatusRow(), ExpectedStatusRow("Level complete!", 13, 14));
}

TEST_F(PlayScreenTest, DestroyedShipExplodesWithoutRingsOrGuideLine) {
  run.shipDestroyed = kTrue;
  game.forceFields = 3;
  world.goalY = -150;  // the guide line would point straight up
  RenderFrame();
  EXPECT_EQ(StatusRow(), ExpectedStatusRow("You died!  Press any key to continue.", 3));
  RenderFrame();
  EXPECT_EQ(CountColour(3), 0);
  // Every stroke of the explosion lies within 32 pixels of the centre.
  int far = 0;
  for (int y = 0; y < run.playHeight; ++y) {
    for (int x = 0; x < run.playWidth; ++x) {
      int c = PointColour(x, y);
      if ((c == 14 || c == 4) && std::hypot(x - 160, y - 96) > 33.5) ++far;
    }
  }
  EXPECT_EQ(far, 0);
  EXPECT_GT(CountColour(14) + CountColour(4), 10);
}

TEST_F(PlayScreenTest, EachStepDrawsItsRandomNumbers) {
  // The ship's flame draws one; the explosion four for each of its 21
  // strokes; a plasma shot two for each of its eight rays, unless it is off
  // the playfield; the pause marks one for each of eight lines.
  auto render = &RenderFrame;
  EXPECT_EQ(RandomNumbersUsedBy(render, 1), 1);
  run.shipDestroyed = kTrue;
  EXPECT_EQ(RandomNumbersUsedBy(render, 2), 84);
  run.shipDestroyed = kFalse;
  world.plasmaShots[0] = PlasmaShot{10, 10, 0, 0, 0, 5};
  world.plasmaShots[3] = PlasmaShot{-10, 10, 0, 0, 0, 5};
  EXPECT_EQ(RandomNumbersUsedBy(render, 3), 33);
  world.plasmaShots[3].x = -161;  // one pixel left of the playfield
  EXPECT_EQ(RandomNumbersUsedBy(render, 4), 17);
  world.plasmaShots[0].life = 0;
  run.paused = kTrue;
  EXPECT_EQ(RandomNumbersUsedBy(render, 5), 9);
}

TEST_F(PlayScreenTest, CameraRoundsHalfToEven) {
  world.asteroidCount = 1;
  world.asteroids[0] = Asteroid{0, 0, 0, 0, 10, 0};
  struct Pair {
    float a, b;
    bool same;
  };
  for (Pair p : {Pair{0.5f, 0.0f, true}, Pair{1.5f, 2.0f, true}, Pair{2.5f, 2.0f, true},
                 Pair{0.5f, 1.0f, false}, Pair{-0.5f, 0.0f, true}, Pair{-1.5f, -2.0f, true}}) {
    world.asteroids[0].x = 100 + p.a;
    world.asteroids[0].y = p.a;
    RenderFrame();
    std::vector<std::uint8_t> first = Page();
    world.asteroids[0].x = 100 + p.b;
    world.asteroids[0].y = p.b;
    RenderFrame();
    EXPECT_EQ(Page() == first, p.same) << p.a << " against " << p.b;
  }
}

TEST_F(PlayScreenTest, GoalPulsesAndKeysTurnTheOuterRingsGreen) {
  world.shipX = 500;
  world.shipY = 500;
  world.goalX = 500;
  world.goalY = 500 + 60;  // on screen at (160, 156)
  world.barrierRings = 3;
  world.keysHeld = 1;
  world.frameCounter = 0;
  RenderFrame();
  EXPECT_EQ(PointColour(160 + 8, 156), 14);
  EXPECT_EQ(PointColour(160 + 32, 156), 4);
  EXPECT_EQ(PointColour(160 + 48, 156), 4);
  EXPECT_EQ(PointColour(160 + 64, 156), 2);
  world.frameCounter = 5;  // sin(5 / pi) is nearly 1: radius 12
  world.keysHeld = 2;
  RenderFrame();
  EXPECT_EQ(PointColour(160 + 12, 156), 14);
  EXPECT_EQ(PointColour(160 + 8, 156), 0);
  EXPECT_EQ(PointColour(160 + 32, 156), 4);
  EXPECT_EQ(PointColour(160 + 48, 156), 2);
}

TEST_F(PlayScreenTest, GuideLinePointsAtTheGoalOnlyInStandardFromAfar) {
  world.goalX = 0;
  world.goalY = -150;
  RenderFrame();
  // A dash from 40 to 56 pixels above the ship.
  EXPECT_EQ(PointColour(160, 96 - 40), 14);
  EXPECT_EQ(PointColour(160, 96 - 48), 14);
  EXPECT_EQ(PointColour(160, 96 - 56), 14);
  EXPECT_EQ(PointColour(160, 96 - 57), 0);
  world.goalY = -127;
  RenderFrame();
  EXPECT_EQ(PointColour(160, 96 - 48), 0);
  world.goalY = -150;
  game.gameType = kDistanceChallenge;
  RenderFrame();
  EXPECT_EQ(PointColour(160, 96 - 48), 0);
  EXPECT_EQ(CountColour(14), 0);
}

TEST_F(PlayScreenTest, CarriedIconsRunLeftFromTheBottomRight) {
  game.powerUpKind = kTeleport;
  game.powerUpCount = 10;
  world.keysHeld = 3;
  RenderFrame();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(PointColour(320 - 16 * i - 16 - 5, 176 - 6), 9) << i;
  EXPECT_EQ(PointColour(320 - 16 * 10 - 16 - 5, 176 - 6), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(PointColour(320 - 16 * i - 16 - 5, 160 - 6), 14) << i;
  EXPECT_EQ(PointColour(320 - 16 * 3 - 16 - 5, 160 - 6), 0);
  // More than fit: the row runs off the left edge.
  game.powerUpCount = 32767;
  RenderFrame();
  EXPECT_EQ(PointColour(1, 176 - 6), 9);
}

TEST_F(PlayScreenTest, FrameRateAtRowTwoColumnTwo) {
  for (Star& s : run.fieldStars) s = Star{0.9f, 0.9f, 1.0f};
  run.showFps = kTrue;
  run.framesPerSecond = 25.5f;
  RenderFrame();
  std::vector<std::uint8_t> shown = Page();
  run.showFps = kFalse;
  RenderFrame();
  Locate(2, 2);
  SetColour(7);
  PrintText("FPS: 25.5 ", false);
  EXPECT_EQ(Page(), shown);
}

TEST_F(PlayScreenTest, FarAwayWorldDrawsWithoutFault) {
  FillScene(kStandard, 64);
  for (float far : {4e4f, -4e9f, 3e38f, std::numeric_limits<float>::infinity()}) {
    world.shipX = far;
    world.shipY = -far;
    world.shipHeading = far;
    RenderFrame();
    world.goalX = -far;
    world.collectables[2].x = -far;
    world.plasmaShots[1].y = far;
    RenderFrame();
    EXPECT_EQ(PointColour(0, 0), 2);  // the border is always there
  }
}

// Whole frames.
struct FrameCase {
  const char* name;
  int mode;
  GameType type;
  int asteroids;
  bool levelCompleted, shipDestroyed, paused, showFps;
};

class PlayFrameGoldenTest : public PlayScreenTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(PlayFrameGoldenTest, MatchesGolden) {
  const FrameCase& c = GetParam();
  EnterMode(c.mode);
  FillScene(c.type, c.asteroids);
  game.lives = 2;
  game.score = 345;
  game.level = 4;
  game.secondsLeft = 87;
  run.levelCompleted = c.levelCompleted ? kTrue : kFalse;
  run.shipDestroyed = c.shipDestroyed ? kTrue : kFalse;
  run.paused = c.paused ? kTrue : kFalse;
  run.showFps = c.showFps ? kTrue : kFalse;
  run.framesPerSecond = 25;
  if (c.paused) run.statusMessage = "  <Resume>   Settings    Help    Quit   ";
  host.SetTimeOfDay(100.5);  // reads 100.46: odd tenths and halves, yellow text and pause bars
  SeedRandom(42);
  RenderFrame();
  ExpectMatchesGoldenPng(std::string("render/") + c.name, host.lastFrame());
}

INSTANTIATE_TEST_SUITE_P(
    Frames, PlayFrameGoldenTest,
    ::testing::Values(
        FrameCase{"play_standard_320x200", 7, kStandard, 24, false, false, false, false},
        FrameCase{"play_standard_640x350", 9, kStandard, 24, false, false, false, true},
        FrameCase{"play_target_practice_320x200", 7, kTargetPractice, 64, false, false, false, false},
        FrameCase{"play_distance_challenge_640x350", 9, kDistanceChallenge, 32, false, false, false, false},
        FrameCase{"level_complete_320x200", 7, kStandard, 24, true, false, false, false},
        FrameCase{"ship_destroyed_320x200", 7, kStandard, 24, false, true, false, false},
        FrameCase{"paused_320x200", 7, kStandard, 24, false, false, true, false}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorax
