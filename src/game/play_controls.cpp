// The in-play controls: the joystick and the keys read once a frame, with a
// keystroke held for three frames, the commands that open screens from play
// (pause menu, help, settings, quit question), the power-up, and the
// steering handed to the ship.
#include "game/play_controls.h"

#include <string>

#include "core/state.h"
#include "core/text_table.h"
#include "frontend/dialogs.h"
#include "frontend/input.h"
#include "frontend/pause_menu.h"
#include "frontend/settings_screen.h"
#include "frontend/text_pager.h"
#include "machine/platform.h"
#include "sim/collectables.h"
#include "sim/ship.h"

namespace zorax {

namespace {
constexpr i16 kKeyHoldFrames = 3;
}  // namespace

void ReadPlayControls() {
  f32 x = 0;
  f32 y = 0;
  ReadJoystick(x, y);
  // Only the joystick is inverted; the keys set the axes afterwards.
  if (settings.invertXAxis) x = -x;
  if (settings.invertYAxis) y = -y;

  // A keystroke counts in the frame it arrives and in the two after it, so a
  // single tap acts for three frames.
  std::string k = PollKey();
  if (k.empty() && run.repeatFrames != 0) {
    k = run.repeatKey;
  } else {
    run.repeatKey = k;
    run.repeatFrames = kKeyHoldFrames;
  }
  if (run.repeatFrames != 0) run.repeatFrames = AddI16(run.repeatFrames, -1);

  if (k == "q") {
    run.repeatFrames = 0;
    ConfirmQuit();
  } else if (k == "p" || k == keys::kEsc) {
    run.repeatFrames = 0;
    PauseMenu();
  } else if (k == keys::kF1) {
    run.repeatFrames = 0;
    TextPager(TextMark::kHelp);
  } else if (k == keys::kCtrlS) {
    run.repeatFrames = 0;
    SettingsScreen();
    PauseMenu();
  } else if (k == keys::kCtrlF) {
    run.repeatFrames = 0;
    run.showFps = static_cast<i16>(~run.showFps);
  } else if (k == " ") {
    run.repeatFrames = 0;
    ActivatePowerUp();
  } else if (k == "a" || k == keys::kLeft) {
    x = -1;
  } else if (k == "d" || k == keys::kRight) {
    x = 1;
  } else if (k == "w" || k == keys::kUp) {
    y = -1;
  } else if (k == "s" || k == keys::kDown) {
    y = 1;
  }

  // Buttons are levels: a held button acts in every frame.
  if (JoystickButton(1)) ActivatePowerUp();
  if (JoystickButton(0)) {
    PauseMenu();
  }

  SteerShip(x, y);
}

}  // namespace zorax
