// The input layer every screen reads the player through.
#pragma once

#include "core/state.h"

namespace zorax {

void ReadJoystick(f32& x, f32& y);
i16 JoystickButton(int index);
i16 AnyInputPressed();
// One look of a wait for release: AnyInputPressed (a look that finds
// nothing ends the wait). The keys held down at the look (on hosts that know
// which keys are down) are set aside: their repeats are not taken as new
// input until they are pressed afresh.
i16 AnyInputHeld();
// Repeat AnyInputHeld until it returns 0 (also empties the keyboard queue).
void WaitForRelease();
// Repeat AnyInputPressed until it returns -1.
void WaitForAnyInput();

// The menus' joystick rule: an axis counts as pushed beyond 0.5 of full
// deflection, and a push acts once. Returns true when `pushed` should act
// now; the latch then holds until the stick comes back near the centre.
bool LatchedPush(bool pushed, i16& latch);
// |v| > 0.5: the stick counts as pushed along that axis.
bool Pushed(f32 v);

// Keystrokes of the game's vocabulary.
namespace keys {
inline const std::string kEnter = "\r";
inline const std::string kEsc = "\x1b";
inline const std::string kBackspace = "\b";
inline const std::string kCtrlS = "\x13";
inline const std::string kCtrlF = "\x06";
inline const std::string kUp = std::string("\0H", 2);
inline const std::string kDown = std::string("\0P", 2);
inline const std::string kLeft = std::string("\0K", 2);
inline const std::string kRight = std::string("\0M", 2);
inline const std::string kDel = std::string("\0S", 2);
inline const std::string kF1 = std::string("\0;", 2);
}  // namespace keys

}  // namespace zorax
