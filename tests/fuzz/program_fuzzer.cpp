// The whole program on the headless host, from start-up on, fed any
// keystrokes and joystick readings: the input is read as a script of steps
// (two bytes each: a kind and a value; a joystick reading takes two more).
// Every run ends on the exit screen, on the fatal-error screen with a listed
// number, with the window closed, or at the frame budget; whatever it saved
// loads again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/state.h"
#include "frontend/input.h"
#include "fuzz/fuzz_support.h"
#include "persist/high_scores.h"
#include "persist/settings_file.h"
#include "platform/platform.h"

using namespace zorax;

namespace {

// The frame budget of one run, and the virtual time it may take (about a
// minute of play; a screen left waiting for a key ends at the time bound).
constexpr long kMaxPresents = 1500;
constexpr double kMaxSeconds = 90;
constexpr double kLastWaitSeconds = 10;
constexpr int kWalkedAway = 3;

// The keystrokes the game knows, first, so that most values pick one of them.
const std::vector<std::string>& Vocabulary() {
  static const std::vector<std::string> keys = {keys::kEnter, " ",          "w",          "s",
                                                "a",          "d",          "q",          "y",
                                                "n",          "p",          keys::kEsc,   keys::kUp,
                                                keys::kDown,  keys::kLeft,  keys::kRight, keys::kDel,
                                                keys::kF1,    keys::kCtrlS, keys::kCtrlF, keys::kBackspace};
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::RemoveDataFiles();
  HeadlessHost host;
  host.SetLimits(kMaxPresents, kMaxSeconds);
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    std::uint8_t kind = data[i], value = data[i + 1];
    switch (kind % 8) {
      case 0:
      case 1:
      case 2:
      case 3:
        host.Key(Vocabulary()[value % Vocabulary().size()]);
        break;
      case 4:
        // Any ordinary character, or any extended key.
        if (value == 0 || (kind & 8)) {
          host.Key(ExtendedKey(value));
        } else {
          host.Key(std::string(1, static_cast<char>(value)));
        }
        break;
      case 5:
        if (i + 3 < size) {
          host.SetJoystick(value, data[i + 2], data[i + 3] & 1, data[i + 3] & 2);
          i += 2;
        }
        break;
      case 6:
        host.AfterPresents(value % 64);
        break;
      default:
        if (value == 255) {
          host.Close();
        } else if (value == 254) {
          host.UnplugJoystick();
        } else {
          host.AfterSeconds(value / 10.0);
        }
        break;
    }
  }
  // The player walks away a little after the last step: the window closes.
  host.AfterSeconds(kLastWaitSeconds).Close(kWalkedAway);
  fuzz::ProgramEnd end = fuzz::RunWholeProgram(host);
  if (end.status == kWalkedAway) {
    fuzz::Tally("window closed after the last step");
  } else {
    fuzz::TallyEnd(end);
  }
  fuzz::Tally(game.level > 0 ? "a game was played" : "no game played");

  // Whatever the program saved, a new start reads without a failure.
  ResetAllState();
  try {
    LoadSettings();
    ResetHighScores();
    LoadHighScores();
  } catch (const PlatformError& e) {
    fuzz::Fail("a saved file does not load: error " + std::to_string(e.code()));
  }
  return 0;
}
