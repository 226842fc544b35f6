// The input layer: joystick detection and dead zone, logical buttons with
// the swap and the seen-released rule, the any-input test and its two waits,
// and the keystroke codes.
#include "frontend/input.h"

#include <gtest/gtest.h>

#include <string>

#include "core/state.h"
#include "machine/platform.h"
#include "machine/rules.h"
#include "support/state_fixture.h"

namespace zorax {
namespace {

using InputTest = StateTest;

TEST_F(InputTest, NoJoystickReadsZeroAndIsNeverDetected) {
  for (int reading : {0, 1}) {
    SetJoystickState(true, reading, reading, false, false);
    f32 x = 5, y = 5;
    ReadJoystick(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(run.joystickPresent, kFalse);
  }
}

TEST_F(InputTest, AJoystickOnceSeenStaysDetected) {
  SetJoystickState(true, 2, 0, false, false);
  f32 x, y;
  ReadJoystick(x, y);
  EXPECT_EQ(run.joystickPresent, kTrue);
  EXPECT_FLOAT_EQ(x, -126.0f / 128);
  EXPECT_EQ(y, -1);
  // Both axes at 0 now read as full deflection, not as an absent stick.
  SetJoystickState(true, 0, 0, false, false);
  ReadJoystick(x, y);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, -1);
}

TEST_F(InputTest, DeadZoneZeroesSmallDeflectionsWithoutRescaling) {
  struct Case {
    i16 deadzone;
    int axis;
    f32 expected;
  };
  const Case cases[] = {
      {10, 128, 0},
      {0, 128, 0},
      {0, 129, 1.0f / 128},    // a zone of 0 zeroes nothing
      {10, 140, 0},            // 12/128 = 0.094
      {10, 141, 13.0f / 128},  // 0.102 stays as it is
      {10, 115, -13.0f / 128},
      {10, 116, 0},
      {100, 255, 0},    // 127/128 is inside a zone of 100
      {100, 0, -1},     // full deflection to the low end still reads -1
      {50, 64, -0.5f},  // exactly on the edge stays
      {50, 65, 0},
  };
  for (Case c : cases) {
    settings.deadzonePercent = c.deadzone;
    f32 x = 9, y = 9;
    SetJoystickState(true, 128, 128, false, false);
    ReadJoystick(x, y);  // found at its centre
    SetJoystickState(true, c.axis, c.axis, false, false);
    ReadJoystick(x, y);
    EXPECT_EQ(x, c.expected) << "zone " << c.deadzone << " axis " << c.axis;
    EXPECT_EQ(y, c.expected) << "zone " << c.deadzone << " axis " << c.axis;
  }
}

TEST_F(InputTest, TheAxesAreNeverInvertedHere) {
  settings.invertXAxis = kTrue;
  settings.invertYAxis = kTrue;
  SetJoystickState(true, 255, 0, false, false);
  f32 x, y;
  ReadJoystick(x, y);
  EXPECT_GT(x, 0.99f);
  EXPECT_EQ(y, -1);
}

TEST_F(InputTest, ButtonsReadAsUpUntilOneHasBeenSeenUp) {
  SetJoystickState(true, 128, 128, true, true);
  EXPECT_EQ(JoystickButton(0), kFalse);
  EXPECT_EQ(JoystickButton(1), kFalse);
  EXPECT_EQ(run.buttonsSeenReleased, kFalse);
  // A port that reports both buttons down for ever never gets past this.
  SetJoystickState(true, 128, 128, true, false);
  EXPECT_EQ(JoystickButton(0), kFalse);
  EXPECT_EQ(JoystickButton(1), kFalse);  // finds the top button up
  EXPECT_EQ(run.buttonsSeenReleased, kTrue);
  EXPECT_EQ(JoystickButton(0), kTrue);
}

TEST_F(InputTest, SwapExchangesTheLogicalButtons) {
  run.buttonsSeenReleased = kTrue;
  struct Case {
    bool swap, bottom, top;
    i16 logical0, logical1;
  };
  const Case cases[] = {
      {false, true, false, kTrue, kFalse},
      {false, false, true, kFalse, kTrue},
      {true, true, false, kFalse, kTrue},
      {true, false, true, kTrue, kFalse},
  };
  for (Case c : cases) {
    settings.swapJoyButtons = c.swap ? kTrue : kFalse;
    SetJoystickState(true, 128, 128, c.bottom, c.top);
    EXPECT_EQ(JoystickButton(0), c.logical0) << c.swap << c.bottom << c.top;
    EXPECT_EQ(JoystickButton(1), c.logical1) << c.swap << c.bottom << c.top;
  }
}

TEST_F(InputTest, AnyInputPressedConsumesOneKeystroke) {
  EXPECT_EQ(AnyInputPressed(), kFalse);
  PushKeystroke("W");
  PushKeystroke(keys::kF1);
  EXPECT_EQ(AnyInputPressed(), kTrue);
  EXPECT_EQ(PollKey(), keys::kF1);
  EXPECT_EQ(AnyInputPressed(), kFalse);

  run.buttonsSeenReleased = kTrue;
  SetJoystickState(true, 128, 128, false, true);
  EXPECT_EQ(AnyInputPressed(), kTrue);
  EXPECT_EQ(AnyInputPressed(), kTrue) << "a button is a level";
}

TEST_F(InputTest, WaitForReleaseSwallowsWaitingKeys) {
  PushKeystroke("q");
  PushKeystroke("y");
  PushKeystroke("\r");
  WaitForRelease();
  EXPECT_EQ(PollKey(), "");
}

// On a keyboard that says which keys are down, a wait for release ends once
// the queue is empty, whatever is still held; the keys held then are set
// aside, so their repeats never end the next wait for a press.
TEST_F(InputTest, WaitForReleaseSetsHeldKeysAsideAndEndsAtOnce) {
  host.Hold("w", 30, 0);
  EXPECT_EQ(PollKey(), "w");
  host.AfterSeconds(0.3);  // repeats pile up meanwhile
  host.Then([] {});
  while (host.pendingSteps() > 0) PollKey();
  double start = host.now();
  WaitForRelease();
  EXPECT_LT(host.now() - start, 0.05) << "a key held down does not hold the wait up";
  EXPECT_EQ(PollKey(), "") << "every keystroke and repeat was swallowed";
  host.AfterSeconds(1).Release("w").AfterSeconds(0.3).Key("x");
  start = host.now();
  WaitForAnyInput();
  EXPECT_GE(host.now() - start, 1.29) << "the next wait for a press ends on the fresh key, not on a repeat";
  EXPECT_GE(host.repeatCount(), 30) << "w went on repeating while held";
  EXPECT_EQ(host.pendingSteps(), 0u);
}

// A keyboard repeats only the last key pressed: a key held while another
// is tapped is silent but still down. The wait for release after the tap
// ends at once, and the next key typed counts.
TEST_F(InputTest, AKeyHeldWhileAnotherIsTappedDoesNotDelayTheWait) {
  host.Hold("w", 30, 0.5);
  EXPECT_EQ(PollKey(), "w");
  host.AfterSeconds(0.6).Key("p");
  while (PollKey() != "p") {
  }
  long repeats = host.repeatCount();
  double start = host.now();
  WaitForRelease();
  EXPECT_LT(host.now() - start, 0.05) << "the silent w does not hold the wait up";
  host.AfterSeconds(0.1).Key("y");
  std::string k;
  while (k.empty() && host.now() - start < 3) k = PollKey();
  EXPECT_EQ(k, "y") << "the key typed after the tap reaches the screen";
  EXPECT_LT(host.now() - start, 0.2);
  EXPECT_EQ(host.repeatCount(), repeats) << "w fell silent when p was pressed";
  host.AfterSeconds(1).Release("w");
  while (host.pendingSteps() > 0) PollKey();
  EXPECT_EQ(host.repeatCount(), repeats) << "and stayed silent, though down, until let go";
}

// The first release's rules, kept for its recordings: a wait for release
// waits while a key is held down, until it is let go, and a key whose
// repeats stop (its key-up went elsewhere) is forgotten after 2 seconds of
// silence at the wait's looks.
TEST_F(InputTest, UnderTheFirstRulesAWaitForReleaseWaitsForHeldKeys) {
  RulesScope rules(1);
  host.SetInputGap(0);
  host.Hold("w", 30, 0);
  EXPECT_EQ(PollKey(), "w");
  host.AfterSeconds(0.7).Release("w");
  double start = host.now();
  WaitForRelease();
  EXPECT_GE(host.now() - start, 0.69) << "the wait lasted until w was let go";
  EXPECT_LT(host.now() - start, 0.8);

  // Silent but down: another key tapped while it is held.
  host.Hold("a", 30, 0.5).AfterSeconds(0.1).Key("p");
  while (PollKey() != "a") {
  }
  while (PollKey() != "p") {
  }
  start = host.now();
  WaitForRelease();
  EXPECT_GE(host.now() - start, 2.0) << "the silent a held the wait up for its 2 seconds";
  EXPECT_LT(host.now() - start, 2.2);
  host.Release("a");
}

TEST_F(InputTest, WaitForAnyInputReturnsOnAKeyOrAButton) {
  host.AfterSeconds(0.5).Key("x");
  double start = host.now();
  WaitForAnyInput();
  EXPECT_GE(host.now() - start, 0.5);
  EXPECT_EQ(PollKey(), "") << "the key that ended the wait is consumed";

  host.AfterSeconds(0.3).SetJoystick(128, 128, true, false);
  start = host.now();
  WaitForAnyInput();
  EXPECT_GE(host.now() - start, 0.3);
  EXPECT_EQ(JoystickButton(0), kTrue);
}

TEST_F(InputTest, KeystrokeCodes) {
  EXPECT_EQ(keys::kUp, ExtendedKey('H'));
  EXPECT_EQ(keys::kDown, ExtendedKey('P'));
  EXPECT_EQ(keys::kLeft, ExtendedKey('K'));
  EXPECT_EQ(keys::kRight, ExtendedKey('M'));
  EXPECT_EQ(keys::kF1, ExtendedKey(';'));
  EXPECT_EQ(keys::kF1.size(), 2u);
  EXPECT_EQ(keys::kF1[0], '\0');
  EXPECT_EQ(keys::kEnter, std::string(1, 13));
  EXPECT_EQ(keys::kEsc, std::string(1, 27));
  EXPECT_EQ(keys::kCtrlS, std::string(1, 19));
  EXPECT_EQ(keys::kCtrlF, std::string(1, 6));
}

}  // namespace
}  // namespace zorax
