// The whole program on the headless host, from start-up on, fed any
// keystrokes and joystick readings: the input is read as a script of steps
// (two bytes each: a kind and a value; a joystick reading takes two more),
// after an optional start from odd files left by an earlier run.
// Every run ends on the exit screen, on the fatal-error screen with a listed
// number, with the window closed, or at the frame budget; whatever it saved
// loads again.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "core/state.h"
#include "frontend/input.h"
#include "fuzz/fuzz_support.h"
#include "machine/platform.h"
#include "persist/high_scores.h"
#include "persist/settings_file.h"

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

// Files an earlier run or the player may have left: odd settings, and score
// tables that every score or no score beats.
struct Preset {
  const char* settings;
  int points;  // of every high-score row; 0 for no file
};
constexpr Preset kPresets[] = {
    {"SCREEN\r\n1\r\n", 0},
    {"MODEL\r\n32767\r\nCOLOUR\r\n0\r\nUNLOCK\r\n99\r\n", -32768},
    {"MODEL\r\n-5\r\nSOUND\r\n0\r\nTHROTTLE\r\nINCREMENTAL\r\nINVERT_X_AXIS\r\n1\r\nINVERT_Y_AXIS\r\n1\r\n"
     "SWAP_JOY_BUTTONS\r\n1\r\nDEADZONES\r\n100\r\nBACKGROUND_STARS\r\n0\r\n",
     32767},
    {"DEADZONES\r\n0\r\nSCREEN\r\n1\r\nMODEL\r\n11\r\nUNLOCK\r\n11\r\n", -32768},
};

void PutPreset(const Preset& preset) {
  std::string cfg = preset.settings;
  fuzz::PutDataFile("ZORAX.CFG", reinterpret_cast<const std::uint8_t*>(cfg.data()), cfg.size());
  if (preset.points == 0) return;
  std::string sco = "3\r\n";
  for (int t = 0; t < 3; ++t) {
    sco += std::to_string(t) + ",16\r\n";
    for (int r = 0; r < 16; ++r)
      sco += "2026-01-02 03:04\r\n" + std::to_string(preset.points) + "\r\nNAME\r\n";
  }
  fuzz::PutDataFile("ZORAX.SCO", reinterpret_cast<const std::uint8_t*>(sco.data()), sco.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::RemoveDataFiles();
  HeadlessHost host;
  host.SetLimits(kMaxPresents, kMaxSeconds);
  std::size_t i = 0;
  // A first step of kind 7, value 253 starts from one of the presets.
  if (size >= 3 && data[0] % 8 == 7 && data[1] == 253) {
    PutPreset(kPresets[data[2] % std::size(kPresets)]);
    i = 3;
  }
  for (; i + 1 < size; i += 2) {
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
