// The in-play controls (three-frame key hold, throttle modes, inversion of the
// joystick only, the in-play keys and buttons) and the ship's flight with its
// goal and barrier tests.
#include "sim/ship.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/state.h"
#include "frontend/input.h"
#include "platform/platform.h"
#include "sim/test_player.h"
#include "sim/world.h"

namespace zorax {
namespace {

using ShipTest = PlayerTest;

// Runs the controls for as many frames as `keys` has entries; a non-empty
// entry is a keystroke arriving in that frame.
std::vector<float> TurnRates(const std::vector<std::string>& keys) {
  std::vector<float> rates;
  for (const std::string& k : keys) {
    if (!k.empty()) PushKeystroke(k);
    ReadPlayControls();
    rates.push_back(world.shipTurnRate);
  }
  return rates;
}

TEST_F(ShipTest, OneTapTurnsForThreeFramesAndTheTurnPersists) {
  struct Case {
    std::string key;
    float perFrame;
  };
  const Case cases[] = {
      {"a", 0.2f}, {keys::kLeft, 0.2f}, {"d", -0.2f}, {keys::kRight, -0.2f}, {"A", 0}, {"D", 0}, {"x", 0}};
  for (const Case& c : cases) {
    world.shipTurnRate = 0;
    std::vector<float> rates = TurnRates({c.key, "", "", "", ""});
    float one = 0 + c.perFrame;
    float two = one + c.perFrame;
    float three = two + c.perFrame;
    std::vector<float> expected = {one, two, three, three, three};
    EXPECT_EQ(rates, expected) << "key \"" << c.key << "\"";
  }
  // One tap of "a" from rest: 0.6 degrees per frame, kept until countered.
  world.shipTurnRate = 0;
  EXPECT_NEAR(TurnRates({"a", "", "", "", "", ""}).back(), 0.6f, 1e-6);
}

TEST_F(ShipTest, ANewKeystrokeRestartsTheHold) {
  // Keyboard repeat every second frame keeps the key acting in every frame.
  std::vector<float> rates = TurnRates({"a", "", "a", "", "a", "", "", ""});
  EXPECT_NEAR(rates[5], 1.2f, 1e-5);
  EXPECT_NEAR(rates[6], 1.4f, 1e-5);
  EXPECT_NEAR(rates[7], 1.4f, 1e-5);
  // A different key takes over at once.
  world.shipTurnRate = 0;
  rates = TurnRates({"a", "d", "", "", ""});
  EXPECT_NEAR(rates[1], 0, 1e-6);
  EXPECT_NEAR(rates[4], -0.4f, 1e-6);
}

struct ThrottleCase {
  const char* name;
  bool incremental;
  float start;
  std::vector<std::string> keys;  // one entry per frame
  std::vector<float> expected;    // throttle after each frame
};

TEST_F(ShipTest, ThrottleInDirectAndIncrementalModes) {
  std::vector<std::string> holdW(17, "w");
  std::vector<float> rising;
  for (int i = 1; i <= 16; ++i) rising.push_back(i / 16.0f);
  rising.push_back(1);
  const ThrottleCase cases[] = {
      {"direct: w acts three frames, then 0", false, 0, {"w", "", "", "", ""}, {1, 1, 1, 0, 0}},
      {"direct: up arrow", false, 0, {keys::kUp, "", "", ""}, {1, 1, 1, 0}},
      {"direct: s only sets 0", false, 0.5f, {"s", "", "", ""}, {0, 0, 0, 0}},
      {"direct: capital W does nothing", false, 0, {"W", ""}, {0, 0}},
      {"incremental: holding w reaches full after 16 frames", true, 0, holdW, rising},
      {"incremental: s lowers by 1/16 per frame",
       true,
       0.5f,
       {"s", "", "", ""},
       {0.4375f, 0.375f, 0.3125f, 0.3125f}},
      {"incremental: down arrow stops at 0", true, 0.0625f, {keys::kDown, "", ""}, {0, 0, 0}},
      {"incremental: no input keeps the throttle", true, 0.3f, {"", "", ""}, {0.3f, 0.3f, 0.3f}},
  };
  for (const ThrottleCase& c : cases) {
    settings.incrementalThrottle = c.incremental ? kTrue : kFalse;
    world.shipThrottle = c.start;
    run.repeatFrames = 0;
    std::vector<float> got;
    for (const std::string& k : c.keys) {
      if (!k.empty()) PushKeystroke(k);
      ReadPlayControls();
      got.push_back(world.shipThrottle);
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST_F(ShipTest, InversionAppliesToTheJoystickOnly) {
  settings.invertYAxis = kTrue;
  settings.invertXAxis = kTrue;
  SetJoystickState(true, 128, 128, false, false);
  f32 x, y;
  ReadJoystick(x, y);                          // the stick is found at its centre
  SetJoystickState(true, 0, 0, false, false);  // full left and full forward
  ReadPlayControls();
  EXPECT_EQ(world.shipThrottle, 0) << "forward on an inverted stick lowers the throttle";
  EXPECT_FLOAT_EQ(world.shipTurnRate, -0.2f) << "left on an inverted stick turns clockwise";

  SetJoystickState(true, 128, 128, false, false);
  world.shipTurnRate = 0;
  PushKeystroke("w");
  ReadPlayControls();
  EXPECT_EQ(world.shipThrottle, 1) << "w still raises the throttle";
  PushKeystroke("a");
  ReadPlayControls();
  EXPECT_FLOAT_EQ(world.shipTurnRate, 0.2f) << "a still turns anticlockwise";

  // Without inversion the stick acts as pushed, dead zone applied, unscaled.
  settings.invertYAxis = kFalse;
  settings.invertXAxis = kFalse;
  run.repeatFrames = 0;
  world.shipTurnRate = 0;
  SetJoystickState(true, 192, 64, false, false);
  ReadPlayControls();
  EXPECT_FLOAT_EQ(world.shipThrottle, 0.5f);
  EXPECT_FLOAT_EQ(world.shipTurnRate, -0.1f);
}

TEST_F(ShipTest, CtrlFTogglesTheRateDisplayAndSpaceUsesThePowerUp) {
  PushKeystroke(keys::kCtrlF);
  ReadPlayControls();
  EXPECT_EQ(run.showFps, kTrue);
  EXPECT_EQ(run.repeatFrames, 0) << "the toggle does not repeat";
  ReadPlayControls();
  EXPECT_EQ(run.showFps, kTrue);
  PushKeystroke(keys::kCtrlF);
  ReadPlayControls();
  EXPECT_EQ(run.showFps, kFalse);

  game.powerUpKind = kTeleport;
  game.powerUpCount = 2;
  PushKeystroke(" ");
  ReadPlayControls();
  EXPECT_EQ(game.powerUpCount, 1);
  EXPECT_GT(Distance(world.shipX, world.shipY, 0, 0), 799);
  ReadPlayControls();
  ReadPlayControls();
  EXPECT_EQ(game.powerUpCount, 1) << "Space does not repeat from the key hold";
}

TEST_F(ShipTest, TheTopButtonIsALevelLimitedByTheHalfSecond) {
  game.powerUpKind = kTeleport;
  game.powerUpCount = 5;
  SetJoystickState(true, 128, 128, false, true);
  ReadPlayControls();
  EXPECT_EQ(game.powerUpCount, 5) << "no button has been seen up yet";
  SetJoystickState(true, 128, 128, false, false);
  ReadPlayControls();
  SetJoystickState(true, 128, 128, false, true);
  ReadPlayControls();
  EXPECT_EQ(game.powerUpCount, 4);
  ReadPlayControls();  // still held, within half a second
  EXPECT_EQ(game.powerUpCount, 4);
  player.Advance(0.6);
  ReadPlayControls();
  EXPECT_EQ(game.powerUpCount, 3);
  // With the buttons swapped, the bottom button is the power-up button (the
  // top one is let go first: it would now open the pause menu).
  SetJoystickState(true, 128, 128, false, false);
  settings.swapJoyButtons = kTrue;
  player.Advance(0.6);
  ReadPlayControls();
  EXPECT_EQ(game.powerUpCount, 3);
  SetJoystickState(true, 128, 128, true, false);
  ReadPlayControls();
  EXPECT_EQ(game.powerUpCount, 2);
}

TEST_F(ShipTest, FullThrottleFromRestAtTheStartHeading) {
  world.shipThrottle = 1;
  UpdateShip();
  EXPECT_NEAR(world.shipVY, -0.0625f, 1e-7);
  EXPECT_NE(world.shipVX, 0) << "180 / 57.2958 is not exactly pi";
  EXPECT_NEAR(world.shipVX, 0, 1e-6);
  EXPECT_EQ(world.shipX, world.shipVX);
  EXPECT_EQ(world.shipY, world.shipVY);
  // No drag and no speed limit: the velocity persists.
  world.shipThrottle = 0;
  world.shipTurnRate = 90;
  UpdateShip();
  EXPECT_EQ(world.shipHeading, 270);
  EXPECT_NEAR(world.shipVY, -0.0625f, 1e-7);
  EXPECT_EQ(world.shipY, 2 * world.shipVY);
}

TEST_F(ShipTest, GoalIsReachedBelowThirtyFourUnits) {
  struct Case {
    float distance;
    bool reached;
  };
  for (Case c : {Case{33.9f, true}, Case{33.99f, true}, Case{34.0f, false}, Case{40, false}}) {
    game.level = 5;
    game.pendingPoints = 0;
    world.goalX = 1000;
    world.goalY = 1000;
    world.shipX = 1000 - c.distance;
    world.shipY = 1000;
    UpdateShip();
    EXPECT_EQ(game.level, c.reached ? 6 : 5) << c.distance;
    EXPECT_EQ(game.pendingPoints, c.reached ? 50 : 0) << c.distance;
  }
  // Outside Standard there is no goal.
  game.gameType = kDistanceChallenge;
  world.goalX = 0;
  world.goalY = 0;
  world.shipX = 0;
  world.shipY = 0;
  game.level = 1;
  UpdateShip();
  EXPECT_EQ(game.level, 1);
}

// Three rings and two keys: the first contact opens the outermost ring, the
// next contact 16 units further in the second; the third destroys the ship.
TEST_F(ShipTest, BarrierRingsOpenedByKeysOneContactAtATime) {
  world.goalX = 0;
  world.goalY = -1000;
  world.barrierRings = 3;
  world.keysHeld = 2;
  struct Step {
    float distance;  // ship centre to goal centre
    i16 rings, keys, lives;
    std::string tones;
  };
  const Step steps[] = {
      {86.5f, 3, 2, 3, ""},  // outside 16 * 3 + 38
      {85.5f, 2, 1, 3, "666:0.9 0:0.1"},
      {85.5f, 2, 1, 3, ""},  // the ring 16 units further in is not touched yet
      {69.5f, 1, 0, 3, "666:0.9 0:0.1"},
      {60, 1, 0, 3, ""},
  };
  for (const Step& s : steps) {
    world.shipX = 0;
    world.shipY = -1000 + s.distance;
    UpdateShip();
    EXPECT_EQ(world.barrierRings, s.rings) << s.distance;
    EXPECT_EQ(world.keysHeld, s.keys) << s.distance;
    EXPECT_EQ(game.lives, s.lives) << s.distance;
    EXPECT_EQ(TakeTones(), s.tones) << s.distance;
  }
  // No key left: contact destroys the ship and the level starts again.
  world.shipX = 0;
  world.shipY = -1000 + 53.5f;
  UpdateShip();
  EXPECT_EQ(game.lives, 2);
  EXPECT_EQ(player.keysPressed, 1);
  EXPECT_EQ(world.shipX, 0);
  EXPECT_EQ(world.shipY, 0);
  EXPECT_EQ(run.shipDestroyed, kFalse);
}

TEST_F(ShipTest, KeyToneOnlyWithSound) {
  settings.soundEnabled = kFalse;
  world.goalX = 0;
  world.goalY = -1000;
  world.barrierRings = 1;
  world.keysHeld = 1;
  world.shipY = -1000 + 50;
  UpdateShip();
  EXPECT_EQ(world.barrierRings, 0);
  EXPECT_EQ(TakeTones(), "");
}

}  // namespace
}  // namespace zorax
