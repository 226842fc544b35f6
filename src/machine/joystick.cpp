// The game-port joystick: two axes read 0..255 around 128, two buttons.
#include "machine/internal.h"
#include "machine/platform.h"

namespace zorax {

namespace {
// Holds the joystick report last passed to SetJoystickState; ResetJoystick returns it to absent,
// both axes 0 and no button down.
struct JoystickState {
  bool present = false;
  int axis[2] = {0, 0};
  bool button[2] = {false, false};
};
JoystickState g_joystick;
// Outlives a restart of the program: a host compares counts, never resets them.
unsigned g_readsDown[2] = {0, 0};

// Keeps an axis within 0..255: -5 becomes 0, 300 becomes 255.
int ClampAxis(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
}  // namespace

void internal::ResetJoystick() { g_joystick = JoystickState{}; }

void SetJoystickState(bool present, int axis0, int axis1, bool button0, bool button1) {
  // The tap receives the same clamped values, zeroed when absent, that are stored below.
  if (InputTap* tap = internal::CurrentInputTap()) {
    tap->Port(PortState{present, present ? ClampAxis(axis0) : 0, present ? ClampAxis(axis1) : 0,
                        present && button0, present && button1});
  }
  g_joystick.present = present;
  g_joystick.axis[0] = present ? ClampAxis(axis0) : 0;
  g_joystick.axis[1] = present ? ClampAxis(axis1) : 0;
  g_joystick.button[0] = present && button0;
  g_joystick.button[1] = present && button1;
}

int JoystickAxis(int axis) {
  if (axis < 0 || axis > 1) throw PlatformError(kIllegalFunctionCall, "joystick axis");
  // Pumping first lets the host deliver its newest report through SetJoystickState before the axis
  // is read.
  CurrentHost().PumpEvents();
  return g_joystick.axis[axis];
}

int JoystickButtonDown(int button) {
  if (button < 0 || button > 1) throw PlatformError(kIllegalFunctionCall, "joystick button");
  CurrentHost().PumpEvents();
  // A button that is down reads as -1 and up as 0; each down read adds one to its count.
  if (!g_joystick.button[button]) return 0;
  ++g_readsDown[button];
  return -1;
}

// A button other than 0 or 1 gives 0 here rather than throwing.
unsigned JoystickButtonReadsDown(int button) { return button == 0 || button == 1 ? g_readsDown[button] : 0; }

}  // namespace zorax
