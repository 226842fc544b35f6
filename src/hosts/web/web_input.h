// Browser key presses, gamepads and the page's touch controls as the DOS
// keyboard and the game port. Plain C++ (no browser in it), so every browser
// maps them the same way.
#pragma once

#include <string>
#include <string_view>

#include "machine/platform.h"

namespace zorax::web {

// A keydown event as the browser reports it: `key` is the character typed
// (UTF-8) or the key's name ("Enter", "ArrowUp", "F1"), `code` the physical
// key ("KeyS", "Numpad8"); the modifiers held.
struct KeyPress {
  std::string_view key;
  std::string_view code;
  bool ctrl = false;
  bool alt = false;
  bool altGraph = false;  // AltGr, which types characters on many layouts
  bool meta = false;
};

// The keystroke a key press gives ("" for none): Enter, Esc, Backspace and
// Tab their control characters; Ctrl+letter its control code; the cursor
// block and F1..F10 NUL plus the scan-code character; a typed character
// that code page 437 has, itself. Keys with Alt (not AltGr) or the system
// key belong to the browser and give nothing.
std::string KeystrokeForKey(const KeyPress& press);

// The number the keyboard queue knows a physical key by (its `code`, as
// "KeyW"); 0 for a key the browser does not name.
int KeyNumber(std::string_view code);

// A gamepad as the browser reads it. In the standard layout button 0 is the
// bottom face button, 1..3 the others, 12..15 the d-pad (up, down, left,
// right); other pads report their own buttons in their own order.
struct PadReading {
  bool connected = false;
  bool standardLayout = false;
  int axisCount = 0;
  double axisX = 0;      // -1 left .. 1 right
  double axisY = 0;      // -1 up .. 1 down
  unsigned buttons = 0;  // bit n: button n is down (buttons 0..31)
};

// A stick reading (-1..1) on the port's scale: 0 full left or up, 128
// centred, 255 full right or down. Anything else (not a number) is centred.
int PortAxis(double value);

// The game port from the first gamepad. Until a pad has been seen the port
// reads as empty; a pad unplugged later reads centred with its buttons up,
// so the ship does not run away.
class PadPort {
 public:
  PortState Read(const PadReading& pad);

 private:
  bool seen_ = false;
};

// The touch controls as the page reads them: a stick centred where the thumb
// went down, and the two buttons.
struct TouchReading {
  bool shown = false;      // the controls are on the page (after a touch, until a key or a pad)
  bool stickHeld = false;  // a thumb is on the stick
  double stickX = 0;       // the thumb's offset over the full-deflection radius:
  double stickY = 0;       // -1 left or up .. 1 right or down, beyond is full
  bool bottom = false;
  bool top = false;
  // A press of the button began since the last reading (it may be over
  // already: a tap between two readings).
  bool bottomPressed = false;
  bool topPressed = false;
};

// Holds a tapped on-screen button down until the game has read it down once:
// a tap shorter than the time between two reads of the game port (40 ms in
// play, longer on a slow phone) still counts, and counts once. A button held
// longer is down for as long as it is held.
class TapLatch {
 public:
  // `down`: touched now; `pressed`: a press began since the last call;
  // `readsDown`: the game's count of reads that found the button down
  // (JoystickButtonReadsDown). Returns whether the port shows it down.
  bool Hold(bool down, bool pressed, unsigned readsDown);

 private:
  bool latched_ = false;
  unsigned readsAtLatch_ = 0;
};

// The one game port the gamepad and the touch controls share: the game
// cannot tell them apart. Once the touch controls have been shown the port
// holds a joystick for good (centred while nothing touches it), as it does
// once a pad has been seen. A thumb on the stick wins over the pad's stick;
// a button is down when it is down on either.
class GamePort {
 public:
  PortState Read(const PadReading& pad, const TouchReading& touch);

 private:
  PadPort pad_;
  bool touched_ = false;
};

}  // namespace zorax::web
