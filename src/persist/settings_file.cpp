// ZORAX.CFG: where the data files live, and the settings record on disk as
// eleven key lines, each followed by its value line.
#include "persist/settings_file.h"

#include <cstdlib>

#include "core/startup.h"
#include "core/state.h"
#include "frontend/dialogs.h"
#include "platform/platform.h"

namespace zorax {

namespace {

std::string SettingsPath() { return DataDirectory() + "\\ZORAX.CFG"; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number at the start of a value line: leading blanks, an optional sign,
// digits, an optional fraction and exponent. Reading stops at the first
// character that cannot continue the number; a line without one gives 0.
double NumericValue(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  std::size_t start = i;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < line.size() && IsDigit(line[i])) ++i, ++digits;
  if (i < line.size() && line[i] == '.') {
    ++i;
    while (i < line.size() && IsDigit(line[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  // An exponent counts only when digits follow the E and its sign.
  if (i < line.size() && (line[i] == 'E' || line[i] == 'e')) {
    std::size_t j = i + 1;
    if (j < line.size() && (line[j] == '+' || line[j] == '-')) ++j;
    if (j < line.size() && IsDigit(line[j])) {
      while (j < line.size() && IsDigit(line[j])) ++j;
      i = j;
    }
  }
  // Only the characters checked above reach strtod, so "inf", "nan" and hex
  // forms cannot sneak in; an exponent too large gives infinity, which the
  // conversion below holds at the range's end.
  std::string number = line.substr(start, i - start);
  return std::strtod(number.c_str(), nullptr);
}

i16 FlagValue(const std::string& line) { return NumericValue(line) != 0 ? kTrue : kFalse; }

// A rounded value, beyond -32768..32767 held at the nearer end.
i16 RoundedValue(const std::string& line) { return ToI16(NumericValue(line)); }

// A hand-edited file may hold a value that would index outside a table
// (the screen-mode rows, the colours) or make no sense; such a value gives
// the default instead.
i16 InRangeOr(i16 value, int low, int high, i16 fallback) {
  return value < low || value > high ? fallback : value;
}

std::string NumberLine(i16 value) { return NumberText(static_cast<float>(value)) + " "; }

}  // namespace

std::string DataDirectory() {
  std::string dir = GetEnv("ZORAX_DIR");
  return dir.empty() ? "C:" : dir;
}

void LoadSettings() {
  const Settings defaults;
  std::string path = SettingsPath();
  FileHandle file = 0;
  FileBracket([&] { file = OpenTextFile(path, FileMode::kRead); });
  if (run.lastError != 0) return;

  while (!AtEndOfFile(file)) {
    std::string key = ReadLine(file);
    // A last key without its value line reads past the end: error 62.
    std::string value = ReadLine(file);
    if (key == "SOUND") {
      settings.soundEnabled = FlagValue(value);
    } else if (key == "SCREEN") {
      settings.screenModeIndex = InRangeOr(RoundedValue(value), 0, 1, defaults.screenModeIndex);
    } else if (key == "THROTTLE") {
      settings.incrementalThrottle = value == "INCREMENTAL" ? kTrue : kFalse;
    } else if (key == "MODEL") {
      // Kept as it is: the drawing code has a stand-in for a model that
      // does not exist.
      settings.shipModel = RoundedValue(value);
    } else if (key == "COLOUR") {
      settings.shipColour = InRangeOr(RoundedValue(value), 0, 15, defaults.shipColour);
    } else if (key == "UNLOCK") {
      // Start-up brings 12 or more down to 11.
      settings.unlockedShips = InRangeOr(RoundedValue(value), 0, 32767, defaults.unlockedShips);
    } else if (key == "INVERT_X_AXIS") {
      settings.invertXAxis = FlagValue(value);
    } else if (key == "INVERT_Y_AXIS") {
      settings.invertYAxis = FlagValue(value);
    } else if (key == "SWAP_JOY_BUTTONS") {
      settings.swapJoyButtons = FlagValue(value);
    } else if (key == "DEADZONES") {
      settings.deadzonePercent = InRangeOr(RoundedValue(value), 0, 100, defaults.deadzonePercent);
    } else if (key == "BACKGROUND_STARS") {
      settings.backgroundStars = FlagValue(value);
    }
    // Any other key: its value line has been read and is dropped.
  }
  CloseFile(file);
}

void SaveSettings() {
  for (;;) {
    std::string throttle = settings.incrementalThrottle != 0 ? "INCREMENTAL" : "DIRECT";
    std::string path = SettingsPath();
    FileHandle file = 0;
    // Only the open may fail quietly; a failed write ends the program, and
    // the old file stays whole because the new one replaces it only at
    // CloseFile.
    FileBracket([&] { file = OpenTextFile(path, FileMode::kWrite); });
    if (run.lastError != 0) {
      if (YesNoDialog("Failed to save settings. Try again?", kTrue) != kFalse) continue;
      return;
    }
    WriteLine(file, "SOUND");
    WriteLine(file, NumberLine(settings.soundEnabled));
    WriteLine(file, "SCREEN");
    WriteLine(file, NumberLine(settings.screenModeIndex));
    WriteLine(file, "THROTTLE");
    WriteLine(file, throttle);
    WriteLine(file, "MODEL");
    WriteLine(file, NumberLine(settings.shipModel));
    WriteLine(file, "COLOUR");
    WriteLine(file, NumberLine(settings.shipColour));
    WriteLine(file, "UNLOCK");
    WriteLine(file, NumberLine(settings.unlockedShips));
    WriteLine(file, "INVERT_X_AXIS");
    WriteLine(file, NumberLine(settings.invertXAxis));
    WriteLine(file, "INVERT_Y_AXIS");
    WriteLine(file, NumberLine(settings.invertYAxis));
    WriteLine(file, "SWAP_JOY_BUTTONS");
    WriteLine(file, NumberLine(settings.swapJoyButtons));
    WriteLine(file, "DEADZONES");
    WriteLine(file, NumberLine(settings.deadzonePercent));
    WriteLine(file, "BACKGROUND_STARS");
    WriteLine(file, NumberLine(settings.backgroundStars));
    CloseFile(file);
    return;
  }
}

}  // namespace zorax
