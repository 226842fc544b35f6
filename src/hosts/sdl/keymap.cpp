// Key presses and typed text turned into DOS keystrokes.
#include "hosts/sdl/keymap.h"

#include <unordered_map>

#include "machine/platform.h"

namespace zorax::sdl {

namespace {
// BIOS scan codes of the extended keys the game reads.
constexpr int kScanHome = 71, kScanUp = 72, kScanPageUp = 73, kScanLeft = 75, kScanRight = 77, kScanEnd = 79,
              kScanDown = 80, kScanPageDown = 81, kScanInsert = 82, kScanDelete = 83, kScanF1 = 59;

int ExtendedScan(SDL_Scancode scancode, Uint16 modifiers) {
  switch (scancode) {
    case SDL_SCANCODE_UP:
      return kScanUp;
    case SDL_SCANCODE_DOWN:
      return kScanDown;
    case SDL_SCANCODE_LEFT:
      return kScanLeft;
    case SDL_SCANCODE_RIGHT:
      return kScanRight;
    case SDL_SCANCODE_HOME:
      return kScanHome;
    case SDL_SCANCODE_END:
      return kScanEnd;
    case SDL_SCANCODE_PAGEUP:
      return kScanPageUp;
    case SDL_SCANCODE_PAGEDOWN:
      return kScanPageDown;
    case SDL_SCANCODE_INSERT:
      return kScanInsert;
    case SDL_SCANCODE_DELETE:
      return kScanDelete;
    default:
      break;
  }
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10)
    return kScanF1 + (scancode - SDL_SCANCODE_F1);
  // With Num Lock off the keypad is a second cursor block; with it on the
  // digits arrive as typed text.
  if ((modifiers & KMOD_NUM) == 0) {
    switch (scancode) {
      case SDL_SCANCODE_KP_8:
        return kScanUp;
      case SDL_SCANCODE_KP_2:
        return kScanDown;
      case SDL_SCANCODE_KP_4:
        return kScanLeft;
      case SDL_SCANCODE_KP_6:
        return kScanRight;
      case SDL_SCANCODE_KP_7:
        return kScanHome;
      case SDL_SCANCODE_KP_1:
        return kScanEnd;
      case SDL_SCANCODE_KP_9:
        return kScanPageUp;
      case SDL_SCANCODE_KP_3:
        return kScanPageDown;
      case SDL_SCANCODE_KP_0:
        return kScanInsert;
      case SDL_SCANCODE_KP_PERIOD:
        return kScanDelete;
      default:
        break;
    }
  }
  return 0;
}

// Unicode code point -> code page 437 character, for 128..255.
const std::unordered_map<char32_t, unsigned char>& UpperHalf() {
  static const std::unordered_map<char32_t, unsigned char> table = [] {
    std::unordered_map<char32_t, unsigned char> map;
    for (int c = 128; c < 256; ++c) {
      std::string utf8 = Cp437ToUtf8(std::string(1, static_cast<char>(c)));
      // Every character of the upper half is one code point of two or three bytes.
      char32_t cp = 0;
      auto b = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
      if (utf8.size() == 2 && (b(0) & 0xE0) == 0xC0) {
        cp = ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
      } else if (utf8.size() == 3 && (b(0) & 0xF0) == 0xE0) {
        cp = ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
      }
      if (cp >= 128) map.emplace(cp, static_cast<unsigned char>(c));
    }
    return map;
  }();
  return table;
}
}  // namespace

std::string KeystrokeForKey(SDL_Scancode scancode, SDL_Keycode key, Uint16 modifiers) {
  switch (scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_RETURN2:
    case SDL_SCANCODE_KP_ENTER:
      return "\r";
    case SDL_SCANCODE_ESCAPE:
      return "\x1b";
    case SDL_SCANCODE_BACKSPACE:
      return "\b";
    case SDL_SCANCODE_TAB:
      return "\t";
    default:
      break;
  }
  if (int scan = ExtendedScan(scancode, modifiers); scan != 0) return ExtendedKey(scan);
  // Ctrl+letter gives its control code (Ctrl+A 1 .. Ctrl+Z 26); such a key
  // types no text. Ctrl with Alt is AltGr on many layouts: that types text.
  if ((modifiers & KMOD_CTRL) != 0 && (modifiers & KMOD_ALT) == 0) {
    int letter = -1;
    if (key >= SDLK_a && key <= SDLK_z) {
      letter = key - SDLK_a;
    } else if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
      letter = scancode - SDL_SCANCODE_A;  // a layout without Latin letters
    }
    if (letter >= 0) return std::string(1, static_cast<char>(letter + 1));
  }
  return "";
}

std::string Cp437FromText(const char* utf8) {
  std::string out;
  if (utf8 == nullptr) return out;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  while (*p != 0) {
    char32_t cp;
    int length;
    if (*p < 0x80) {
      cp = *p;
      length = 1;
    } else if ((*p & 0xE0) == 0xC0) {
      cp = *p & 0x1Fu;
      length = 2;
    } else if ((*p & 0xF0) == 0xE0) {
      cp = *p & 0x0Fu;
      length = 3;
    } else if ((*p & 0xF8) == 0xF0) {
      cp = *p & 0x07u;
      length = 4;
    } else {
      ++p;  // a stray continuation byte
      continue;
    }
    int i = 1;
    for (; i < length && (p[i] & 0xC0) == 0x80; ++i) cp = (cp << 6) | (p[i] & 0x3Fu);
    p += i;
    if (i < length) continue;  // cut short
    if (cp >= 32 && cp < 127) {
      out.push_back(static_cast<char>(cp));
    } else if (cp >= 128) {
      auto found = UpperHalf().find(cp);
      if (found != UpperHalf().end()) out.push_back(static_cast<char>(found->second));
    }
  }
  return out;
}

}  // namespace zorax::sdl
