// Key presses, gamepad readings and the touch controls turned into DOS
// keystrokes and the game port's axes and buttons.
#include "hosts/web/web_input.h"

#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "machine/platform.h"

namespace zorax::web {

namespace {
// BIOS scan codes of the extended keys the game reads.
constexpr int kScanHome = 71, kScanUp = 72, kScanPageUp = 73, kScanLeft = 75, kScanRight = 77, kScanEnd = 79,
              kScanDown = 80, kScanPageDown = 81, kScanInsert = 82, kScanDelete = 83, kScanF1 = 59;

int ExtendedScan(std::string_view key) {
  static const std::unordered_map<std::string_view, int> table = {
      {"ArrowUp", kScanUp},       {"ArrowDown", kScanDown},    {"ArrowLeft", kScanLeft},
      {"ArrowRight", kScanRight}, {"Home", kScanHome},         {"End", kScanEnd},
      {"PageUp", kScanPageUp},    {"PageDown", kScanPageDown}, {"Insert", kScanInsert},
      {"Delete", kScanDelete},
  };
  if (auto found = table.find(key); found != table.end()) return found->second;
  // F1 .. F10; F11 and F12 stay with the browser.
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9') {
    int n = key[1] - '0';
    if (key.size() == 3) {
      if (key[2] < '0' || key[2] > '9') return 0;
      n = n * 10 + (key[2] - '0');
    }
    if (n >= 1 && n <= 10) return kScanF1 + n - 1;
  }
  return 0;
}

// The one code point `text` holds; -1 for none, several or broken UTF-8.
long SingleCodePoint(std::string_view text) {
  if (text.empty()) return -1;
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t length;
  long cp;
  if (b(0) < 0x80) {
    length = 1;
    cp = b(0);
  } else if ((b(0) & 0xE0) == 0xC0) {
    length = 2;
    cp = b(0) & 0x1F;
  } else if ((b(0) & 0xF0) == 0xE0) {
    length = 3;
    cp = b(0) & 0x0F;
  } else if ((b(0) & 0xF8) == 0xF0) {
    length = 4;
    cp = b(0) & 0x07;
  } else {
    return -1;
  }
  if (text.size() != length) return -1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((b(i) & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  return cp;
}

// Unicode code point -> code page 437 character, for 128..255.
const std::unordered_map<long, char>& UpperHalf() {
  static const std::unordered_map<long, char> table = [] {
    std::unordered_map<long, char> map;
    for (int c = 128; c < 256; ++c) {
      long cp = SingleCodePoint(Cp437ToUtf8(std::string(1, static_cast<char>(c))));
      if (cp >= 128) map.emplace(cp, static_cast<char>(c));
    }
    return map;
  }();
  return table;
}

bool Bit(unsigned buttons, int n) { return ((buttons >> n) & 1u) != 0; }
}  // namespace

std::string KeystrokeForKey(const KeyPress& press) {
  // The system key and Alt shortcuts are the browser's and the desktop's.
  if (press.meta || (press.alt && !press.altGraph)) return "";
  const std::string_view key = press.key;
  if (key == "Enter") return "\r";
  if (key == "Escape") return "\x1b";
  if (key == "Backspace") return "\b";
  if (key == "Tab") return "\t";
  if (int scan = ExtendedScan(key); scan != 0) return ExtendedKey(scan);

  // Ctrl+letter gives its control code (Ctrl+A 1 .. Ctrl+Z 26); on a layout
  // without Latin letters the key's place says which letter it is.
  if (press.ctrl && !press.altGraph) {
    int letter = -1;
    if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') {
      letter = key[0] - 'a';
    } else if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') {
      letter = key[0] - 'A';
    } else if (press.code.size() == 4 && press.code.substr(0, 3) == "Key" && press.code[3] >= 'A' &&
               press.code[3] <= 'Z') {
      letter = press.code[3] - 'A';
    }
    if (letter >= 0) return std::string(1, static_cast<char>(letter + 1));
    return "";
  }

  // A typed character: printable ASCII as it is, the rest where code page
  // 437 has it. Named keys ("Shift", "Dead", "CapsLock") are several code
  // points and type nothing.
  long cp = SingleCodePoint(key);
  if (cp >= 32 && cp < 127) return std::string(1, static_cast<char>(cp));
  if (cp >= 160) {
    auto found = UpperHalf().find(cp);
    if (found != UpperHalf().end()) return std::string(1, found->second);
  }
  return "";
}

int KeyNumber(std::string_view code) {
  if (code.empty()) return 0;
  // FNV-1a, kept positive and never 0.
  std::uint32_t hash = 2166136261u;
  for (char c : code) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return static_cast<int>(hash & 0x7FFFFFFFu) | 1;
}

int PortAxis(double value) {
  if (!(value >= -1.0)) return value < -1.0 ? 0 : 128;  // below the range, or not a number
  if (value >= 1.0) return 255;
  int axis = static_cast<int>(std::floor((value + 1.0) * 128.0));
  return axis > 255 ? 255 : axis;
}

PortState PadPort::Read(const PadReading& pad) {
  PortState state;
  if (!pad.connected) {
    if (seen_) state = {true, 128, 128, false, false};
    return state;
  }
  seen_ = true;
  state.present = true;
  state.x = pad.axisCount > 0 ? PortAxis(pad.axisX) : 128;
  state.y = pad.axisCount > 1 ? PortAxis(pad.axisY) : 128;
  state.bottom = Bit(pad.buttons, 0);
  if (pad.standardLayout) {
    // A / Cross is the bottom button; B, X and Y (Circle, Square, Triangle)
    // are all the top button. The d-pad is full deflection and wins over
    // the stick.
    state.top = Bit(pad.buttons, 1) || Bit(pad.buttons, 2) || Bit(pad.buttons, 3);
    bool up = Bit(pad.buttons, 12), down = Bit(pad.buttons, 13);
    bool left = Bit(pad.buttons, 14), right = Bit(pad.buttons, 15);
    if (left != right) state.x = left ? 0 : 255;
    if (up != down) state.y = up ? 0 : 255;
  } else {
    state.top = Bit(pad.buttons, 1);
  }
  return state;
}

bool TapLatch::Hold(bool down, bool pressed, unsigned readsDown) {
  // The game has read it down since it was latched: the tap has been seen.
  if (latched_ && readsDown != readsAtLatch_) latched_ = false;
  if (pressed) {
    latched_ = true;
    readsAtLatch_ = readsDown;
  }
  return down || latched_;
}

PortState GamePort::Read(const PadReading& pad, const TouchReading& touch) {
  PortState state = pad_.Read(pad);
  if (touch.shown) touched_ = true;
  if (!touched_) return state;
  if (!state.present) state = {true, 128, 128, false, false};
  if (touch.stickHeld) {
    state.x = PortAxis(touch.stickX);
    state.y = PortAxis(touch.stickY);
  }
  state.bottom = state.bottom || touch.bottom;
  state.top = state.top || touch.top;
  return state;
}

}  // namespace zorax::web
