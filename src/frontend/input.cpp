// The input layer: joystick axes with the dead zone, logical buttons with
// the swap setting, and the any-input test behind every wait.
#include "frontend/input.h"

#include <cmath>

#include "machine/platform.h"
#include "machine/rules.h"

namespace zorax {

void ReadJoystick(f32& x, f32& y) {
  int a0 = JoystickAxis(0);
  int a1 = JoystickAxis(1);
  if (a0 > 1 || a1 > 1) run.joystickPresent = kTrue;
  if (run.joystickPresent == kFalse) {
    x = 0;
    y = 0;
    return;
  }
  x = static_cast<f32>(JoystickAxis(0) - 128) / 128.0f;
  y = static_cast<f32>(JoystickAxis(1) - 128) / 128.0f;
  // The dead zone zeroes small deflections and leaves the rest unscaled.
  if (std::fabs(x) * 100.0f < settings.deadzonePercent) x = 0;
  if (std::fabs(y) * 100.0f < settings.deadzonePercent) y = 0;
}

i16 JoystickButton(int index) {
  int physical = (settings.swapJoyButtons & 1) ^ index;
  i16 down = JoystickButtonDown(physical) ? kTrue : kFalse;
  if (down == kFalse) run.buttonsSeenReleased = kTrue;
  // A port that reports a button down before any was seen up reads as up.
  return run.buttonsSeenReleased == kTrue ? down : kFalse;
}

i16 AnyInputPressed() {
  i16 b0 = JoystickButton(0);
  i16 b1 = JoystickButton(1);
  std::string k = PollKey();
  return (!k.empty() || b0 != 0 || b1 != 0) ? kTrue : kFalse;
}

i16 AnyInputHeld() {
  i16 any = AnyInputPressed();
  // A key held into the wait (thrust held into a crash) would go on
  // repeating: the keys held at each look are set aside until pressed
  // afresh, so their repeats neither hold the wait up nor end the next wait
  // for a press. The wait itself ends once the queue is empty and the
  // buttons are up: a key held while another was tapped is silent but still
  // down, and never holds the screen up.
  bool held = SetAsideHeldKeys();
  // The first release waited for the keys held to be let go as well.
  if (RulesRevision() == 1 && held) return kTrue;
  return any;
}

void WaitForRelease() {
  while (AnyInputHeld() != kFalse) {
  }
}

bool LatchedPush(bool pushed, i16& latch) {
  bool acts = pushed && latch == kFalse;
  latch = pushed ? kTrue : kFalse;
  return acts;
}

bool Pushed(f32 v) { return std::fabs(v) > 0.5f; }

void WaitForAnyInput() {
  while (AnyInputPressed() == kFalse) {
  }
}

}  // namespace zorax
