// The in-play controls: the three-frame key hold, the throttle modes,
// inversion of the joystick only, the in-play keys and buttons.
#include "game/play_controls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/geometry.h"
#include "core/state.h"
#include "frontend/input.h"
#include "game/player.h"
#include "machine/platform.h"

namespace zorax {
namespace {

using PlayControlsTest = PlayerTest;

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

TEST_F(PlayControlsTest, OneTapTurnsForThreeFramesAndTheTurnPersists) {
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

TEST_F(PlayControlsTest, ANewKeystrokeRestartsTheHold) {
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

TEST_F(PlayControlsTest, ThrottleInDirectAndIncrementalModes) {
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

TEST_F(PlayControlsTest, InversionAppliesToTheJoystickOnly) {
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

TEST_F(PlayControlsTest, CtrlFTogglesTheRateDisplayAndSpaceUsesThePowerUp) {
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

TEST_F(PlayControlsTest, TheTopButtonIsALevelLimitedByTheHalfSecond) {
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

}  // namespace
}  // namespace zorax
