// The settings screen: twelve rows over every setting, a turning preview of
// the chosen ship, and the settings file written whenever it is left.
#include "frontend/settings_screen.h"

#include <algorithm>
#include <string>

#include "core/state.h"
#include "frontend/dialogs.h"
#include "frontend/input.h"
#include "machine/platform.h"
#include "render/icons_stars.h"
#include "render/screen_mode.h"
#include "render/ship_models.h"

namespace zorax {

namespace {

constexpr int kRowCount = 12;
// F9, which the help text keeps quiet about.
const std::string kUnlockAllKey = std::string("\0C", 2);

std::string Digits(int value) {
  std::string text = NumberText(static_cast<float>(value));
  return text.substr(text.find_first_not_of(' '));
}

std::string OnOff(i16 flag, const char* on, const char* off) { return flag != 0 ? on : off; }

// An edited settings file can hold values no table has a row for; they are
// named rather than looked up.
std::string ScreenModeValue() {
  i16 index = settings.screenModeIndex;
  std::string label = "Unknown";
  if (index >= 0 && index < static_cast<i16>(run.screenModeTable.size())) {
    label = run.screenModeTable[index].label;
    label.erase(label.find_last_not_of(' ') + 1);
  }
  return Digits(index + 1) + "/2] " + label;
}

std::string ShipModelValue() {
  i16 model = settings.shipModel;
  if (model >= 0 && model < static_cast<i16>(run.shipModelNames.size())) return run.shipModelNames[model];
  return "Unknown";
}

std::string ShipColourValue() {
  i16 colour = settings.shipColour;
  if (colour >= 0 && colour < static_cast<i16>(run.colourNames.size())) return run.colourNames[colour];
  return "Colour " + Digits(colour);
}

std::string RowText(int row) {
  switch (row) {
    case 0:
      return "   Sound effects:    " + OnOff(settings.soundEnabled, "Enabled", "Disabled");
    case 1:
      return "   Throttle mode:    " + OnOff(settings.incrementalThrottle, "Incremental", "Direct");
    case 2:
      return "   Screen mode:      [" + ScreenModeValue();
    case 3:
      return "   Ship model:       " + ShipModelValue();
    case 4:
      return "   Ship colour:      " + ShipColourValue();
    case 5:
      return "   Joystick X axis:  " + OnOff(settings.invertXAxis, "Inverted", "Normal");
    case 6:
      return "   Joystick Y axis:  " + OnOff(settings.invertYAxis, "Inverted", "Normal");
    case 7:
      return "   Joystick buttons: " + OnOff(settings.swapJoyButtons, "Swapped", "Normal");
    // One blank fewer: the number's sign position lines its digits up.
    case 8:
      return "   Deadzones:       " + NumberText(settings.deadzonePercent) + "%";
    case 9:
      return "   Menu stars:       " + OnOff(settings.backgroundStars, "Enabled", "Disabled");
    case 10:
      return "   Clear Unlocks";
    default:
      return "   Done";
  }
}

// Adds delta and wraps into first..last. For a value already in the range
// this is the plain one-step wrap; a value an edited file put far outside
// comes straight back into the range instead of creeping towards it.
i16 Wrap(i16 value, int delta, int first, int last) {
  int length = last - first + 1;
  int offset = (static_cast<int>(value) + delta - first) % length;
  if (offset < 0) offset += length;
  return static_cast<i16>(first + offset);
}

i16 Toggle(i16 flag) { return static_cast<i16>(~flag); }

void Draw(int row) {
  ClearScreen();
  SetColour(9);
  PrintText("", true);
  PrintText(" Settings", true);
  PrintText("", true);

  SetColour(15);
  for (int i = 0; i < kRowCount; ++i) PrintText(RowText(i), true);

  Locate(run.textRows - 1, 1);
  PrintCentered("Unlocked" + NumberText(static_cast<float>(settings.unlockedShips + 1)) + "/" + "12" + " ships.");

  // A colour the pen cannot take shows the ship in white.
  i16 colour = settings.shipColour;
  if (colour < 0 || colour > 15) colour = 15;
  DrawShipPreview(settings.shipModel, colour, static_cast<i16>(run.screenWidth / 2),
                  static_cast<i16>(run.screenHeight - 4 * run.cellHeight - 22));

  Locate(row + 4, 2);
  SetColour(14);
  PrintText(">", false);
  PresentFrame();
}

void ChangeRow(int row, int delta, i16& done) {
  switch (row) {
    case 0:
      settings.soundEnabled = Toggle(settings.soundEnabled);
      if (settings.soundEnabled != 0) {
        PlayTone(440, 0.5);
        PlayTone(0, 0.05);
      }
      break;
    case 1:
      settings.incrementalThrottle = Toggle(settings.incrementalThrottle);
      break;
    case 2:
      settings.screenModeIndex = Wrap(settings.screenModeIndex, delta, 0, 1);
      SetDisplayMode();
      break;
    case 3:
      settings.shipModel = Wrap(settings.shipModel, delta, 0, std::max<int>(settings.unlockedShips, 0));
      break;
    // Black is never offered: the ship would vanish against space.
    case 4:
      settings.shipColour = Wrap(settings.shipColour, delta, 1, 15);
      break;
    case 5:
      settings.invertXAxis = Toggle(settings.invertXAxis);
      break;
    case 6:
      settings.invertYAxis = Toggle(settings.invertYAxis);
      break;
    case 7:
      settings.swapJoyButtons = Toggle(settings.swapJoyButtons);
      break;
    case 8: {
      int value = settings.deadzonePercent + delta;
      settings.deadzonePercent = static_cast<i16>(value < 0 ? 0 : value > 100 ? 100 : value);
      break;
    }
    case 9:
      settings.backgroundStars = Toggle(settings.backgroundStars);
      // Spread the stars out before a menu next shows them.
      if (settings.backgroundStars != 0) {
        for (int i = 0; i < 21; ++i) StepMenuStars();
      }
      break;
    case 10:
      if (YesNoDialog("Clear all unlocked ship models?", kFalse) != kFalse) {
        settings.unlockedShips = 0;
        settings.shipModel = 0;
      }
      break;
    default:
      done = kTrue;
      break;
  }
}

}  // namespace

void SettingsScreen() {
  int row = 0;
  i16 done = kFalse;
  // Both latched: a stick or button still held from the screen before must
  // be let go before it acts here.
  i16 xLatch = kTrue;
  i16 yLatch = kTrue;

  while (done == kFalse) {
    Draw(row);

    int delta = 0;
    f32 x = 0, y = 0;
    ReadJoystick(x, y);
    // The first button adds, the second subtracts; they share the X latch.
    if (JoystickButton(0) != 0) {
      x = 1.0f;
    } else if (JoystickButton(1) != 0) {
      x = -1.0f;
    }
    if (LatchedPush(Pushed(x), xLatch)) delta = x > 0 ? 1 : -1;
    if (LatchedPush(Pushed(y), yLatch)) row += y > 0 ? 1 : -1;

    std::string k = PollKey();
    if (k == "q" || k == keys::kEsc) {
      done = kTrue;
    } else if (k == "w" || k == keys::kUp) {
      row -= 1;
    } else if (k == "s" || k == keys::kDown) {
      row += 1;
    } else if (k == "a" || k == keys::kLeft) {
      delta = -1;
    } else if (k == "d" || k == keys::kRight || k == " " || k == keys::kEnter) {
      delta = 1;
    } else if (k == kUnlockAllKey) {
      if (YesNoDialog("Unlock all ships?", kTrue) != kFalse) settings.unlockedShips = 11;
    }

    if (row < 0) row += kRowCount;
    if (row >= kRowCount) row -= kRowCount;

    if (delta != 0) ChangeRow(row, delta, done);
  }

  SaveSettingsAsking();
  WaitForRelease();
}

}  // namespace zorax
