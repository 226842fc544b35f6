// The full-screen yes/no question every part of the game asks through, the
// quit question of a running game, and the settings save's question.
#include "frontend/dialogs.h"

#include <string>

#include "frontend/input.h"
#include "machine/platform.h"
#include "persist/settings_file.h"
#include "render/screen_mode.h"

namespace zorax {

i16 YesNoDialog(std::string_view message, i16 defaultChoice) {
  i16 choice = defaultChoice != 0 ? kTrue : kFalse;
  i16 done = kFalse;
  i16 latch = kFalse;

  // Keys typed before the question opened must not answer it.
  WaitForRelease();

  const int answerColumn = static_cast<int>(RoundHalfEven(run.textColumns / 2.0 - 1));
  const int markerColumn = static_cast<int>(RoundHalfEven(run.textColumns / 2.0 - 3));
  while (done == kFalse) {
    ClearScreen();
    SetColour(15);
    Locate(11, 1);
    PrintCentered(message);
    Locate(13, answerColumn);
    PrintText("Yes", true);
    Locate(14, answerColumn);
    PrintText("No", true);
    Locate(14 + choice, markerColumn);
    SetColour(14);
    PrintText(">", true);
    PresentFrame();

    // Every direction key toggles, whatever its direction.
    std::string k = PollKey();
    if (k == "w" || k == "s" || k == "a" || k == "d" || k == keys::kUp || k == keys::kDown ||
        k == keys::kLeft || k == keys::kRight) {
      choice = static_cast<i16>(~choice);
    } else if (k == " " || k == keys::kEnter) {
      done = kTrue;
    } else if (k == keys::kEsc) {
      choice = defaultChoice;
      done = kTrue;
    } else if (k == "y") {
      choice = kTrue;
      done = kTrue;
    } else if (k == "n") {
      choice = kFalse;
      done = kTrue;
    }

    // One push of the stick toggles once, a diagonal too; it must come back
    // near the centre before it toggles again.
    f32 x = 0, y = 0;
    ReadJoystick(x, y);
    if (LatchedPush(Pushed(x) || Pushed(y), latch)) choice = static_cast<i16>(~choice);

    // Both buttons are read, as the input layer counts every look at them.
    i16 b0 = JoystickButton(0);
    i16 b1 = JoystickButton(1);
    if (b0 != 0 || b1 != 0) done = kTrue;
  }

  // The caller must not see the key or button that closed the question.
  WaitForRelease();
  return choice;
}

void ConfirmQuit() {
  if (YesNoDialog("Do you really want to quit?", kFalse) != kFalse) run.quitRequested = kTrue;
}

void SaveSettingsAsking() {
  while (!SaveSettings()) {
    if (YesNoDialog("Failed to save settings. Try again?", kTrue) == kFalse) return;
  }
}

}  // namespace zorax
