// ZORAX.CFG: where the data files live, and the settings record on disk as
// eleven key lines, each followed by its value line.
#include "persist/settings_file.h"

#include <cstdlib>

#include "core/state.h"
#include "machine/platform.h"
#include "persist/file_bracket.h"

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

std::string NumberLine(i16 value) { return NumberText(static_cast<float>(value)) + " "; }

// The eleven keys in the order the file holds them. A hand-edited file may
// hold a value that would index outside a table (the screen-mode rows, the
// colours) or make no sense; such a value gives the default instead. The
// ship model is kept as it is: the drawing code has a stand-in for a model
// that does not exist.
struct SettingsKey {
  const char* key;
  i16 Settings::*field;
  enum Kind { kFlag, kNumber, kThrottle } kind;
  int low = -32768, high = 32767;
};

constexpr SettingsKey kKeys[] = {
    {"SOUND", &Settings::soundEnabled, SettingsKey::kFlag},
    {"SCREEN", &Settings::screenModeIndex, SettingsKey::kNumber, 0, 1},
    {"THROTTLE", &Settings::incrementalThrottle, SettingsKey::kThrottle},
    {"MODEL", &Settings::shipModel, SettingsKey::kNumber},
    {"COLOUR", &Settings::shipColour, SettingsKey::kNumber, 0, 15},
    // Start-up brings 12 or more down to 11.
    {"UNLOCK", &Settings::unlockedShips, SettingsKey::kNumber, 0, 32767},
    {"INVERT_X_AXIS", &Settings::invertXAxis, SettingsKey::kFlag},
    {"INVERT_Y_AXIS", &Settings::invertYAxis, SettingsKey::kFlag},
    {"SWAP_JOY_BUTTONS", &Settings::swapJoyButtons, SettingsKey::kFlag},
    {"DEADZONES", &Settings::deadzonePercent, SettingsKey::kNumber, 0, 100},
    {"BACKGROUND_STARS", &Settings::backgroundStars, SettingsKey::kFlag},
};

i16 ParseValue(const SettingsKey& k, const std::string& line) {
  switch (k.kind) {
    case SettingsKey::kFlag:
      return FlagValue(line);
    case SettingsKey::kThrottle:
      return line == "INCREMENTAL" ? kTrue : kFalse;
    case SettingsKey::kNumber:
      break;
  }
  i16 value = RoundedValue(line);
  return value < k.low || value > k.high ? Settings{}.*k.field : value;
}

std::string ValueLine(const SettingsKey& k) {
  i16 value = settings.*k.field;
  if (k.kind == SettingsKey::kThrottle) return value != 0 ? "INCREMENTAL" : "DIRECT";
  return NumberLine(value);
}

}  // namespace

std::string DataDirectory() {
  std::string dir = GetEnv("ZORAX_DIR");
  return dir.empty() ? "C:" : dir;
}

void LoadSettings() {
  std::string path = SettingsPath();
  FileHandle file = 0;
  FileBracket([&] { file = OpenTextFile(path, FileMode::kRead); });
  if (run.lastError != 0) return;

  while (!AtEndOfFile(file)) {
    std::string key = ReadLine(file);
    // A last key without its value line reads past the end: error 62.
    std::string value = ReadLine(file);
    // Any other key: its value line has been read and is dropped.
    for (const SettingsKey& k : kKeys) {
      if (key == k.key) settings.*k.field = ParseValue(k, value);
    }
  }
  CloseFile(file);
}

bool SaveSettings() {
  std::string path = SettingsPath();
  FileHandle file = 0;
  // Only the open may fail quietly; a failed write ends the program, and
  // the old file stays whole because the new one replaces it only at
  // CloseFile.
  FileBracket([&] { file = OpenTextFile(path, FileMode::kWrite); });
  if (run.lastError != 0) return false;
  for (const SettingsKey& k : kKeys) {
    WriteLine(file, k.key);
    WriteLine(file, ValueLine(k));
  }
  CloseFile(file);
  return true;
}

}  // namespace zorax
