// The pause menu: one line of four entries under the frozen game.
#include "frontend/pause_menu.h"

#include <array>
#include <string>

#include "core/state.h"
#include "frontend/dialogs.h"
#include "frontend/input.h"
#include "frontend/settings_screen.h"
#include "frontend/text_pager.h"
#include "machine/platform.h"
#include "render/play_screen.h"

namespace zorax {

namespace {

constexpr std::array<const char*, 4> kEntries = {"Resume", "Settings", "Help", "Quit"};

// Every entry takes its name's length plus four characters, so the whole
// line is 40 characters wide and fits the narrow mode exactly.
std::string MenuLine(int selection) {
  std::string line = "  ";
  for (int i = 0; i < static_cast<int>(kEntries.size()); ++i) {
    bool chosen = i == selection;
    line += chosen ? '<' : ' ';
    line += kEntries[i];
    line += chosen ? ">  " : "   ";
  }
  return line;
}

}  // namespace

void PauseMenu() {
  run.paused = kTrue;
  // The first picture shows an empty status line.
  run.statusMessage = " ";
  RenderFrame();

  // The button that opened the menu must be let go before it chooses.
  WaitForRelease();
  i16 navLatch = kFalse;
  int selection = 0;

  for (;;) {
    run.statusMessage = MenuLine(selection);
    RenderFrame();

    i16 chosen = kFalse;
    std::string k = PollKey();

    f32 x = 0, y = 0;
    ReadJoystick(x, y);
    if (LatchedPush(Pushed(x), navLatch)) selection += x > 0 ? 1 : -1;

    i16 b0 = JoystickButton(0);
    i16 b1 = JoystickButton(1);
    if (b0 != 0 || b1 != 0) chosen = kTrue;

    // Keys act on every keystroke; only the stick is latched.
    bool leave = false;
    if (k == keys::kEnter || k == " ") {
      chosen = kTrue;
    } else if (k == "a" || k == keys::kLeft) {
      selection -= 1;
    } else if (k == "d" || k == keys::kRight) {
      selection += 1;
    } else if (k == "p" || k == keys::kEsc) {
      leave = true;
    }
    if (leave) break;

    if (selection < 0) selection += 4;
    if (selection >= 4) selection -= 4;

    if (chosen != kFalse) {
      if (selection == 0) break;
      if (selection == 1) {
        SettingsScreen();
      } else if (selection == 2) {
        TextPager(TextMark::kHelp);
      } else {
        ConfirmQuit();
        if (run.quitRequested != kFalse) break;
      }
      selection = 0;
    }
  }

  run.paused = kFalse;
  WaitForRelease();
}

}  // namespace zorax
