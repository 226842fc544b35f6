// The browser host's plain half: key presses as DOS keystrokes, gamepads and
// the touch controls as the game port, and the count of finished saves it
// copies to the browser's storage.
#include "hosts/web/web_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <set>
#include <string>

#include "core/state.h"
#include "frontend/input.h"
#include "machine/internal.h"
#include "machine/platform.h"
#include "support/fixture.h"

namespace zorax::web {
namespace {

// A port reading as one line, so that a mismatch shows every field at once.
std::string Port(const PortState& s) {
  return std::string(s.present ? "present" : "absent") + " x " + std::to_string(s.x) + " y " +
         std::to_string(s.y) + (s.bottom ? " bottom" : "") + (s.top ? " top" : "");
}

struct KeyCase {
  const char* key;
  const char* code;
  bool ctrl, alt, altGraph, meta;
  std::string keystroke;
};

// Keys are known by their place on the keyboard: one number each, never
// 0, and 0 for a key the browser does not name.
TEST(WebKeys, KeyNumbersAreDistinctAndNeverZero) {
  const char* codes[] = {"KeyW",  "KeyS",   "KeyA",    "KeyD",      "Enter",     "NumpadEnter",
                         "Space", "Escape", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight",
                         "F1",    "Digit1", "Numpad8", "Backspace"};
  std::set<int> numbers;
  for (const char* code : codes) {
    int n = KeyNumber(code);
    EXPECT_NE(n, 0) << code;
    EXPECT_EQ(KeyNumber(code), n) << code << " always gets the same number";
    numbers.insert(n);
  }
  EXPECT_EQ(numbers.size(), std::size(codes));
  EXPECT_EQ(KeyNumber(""), 0);
}

TEST(WebKeys, KeyPressesGiveDosKeystrokes) {
  const std::string nul(1, '\0');
  const KeyCase cases[] = {
      // Typed characters come from the key's text, so the layout and Shift
      // decide them; the game's keys are lower case.
      {"w", "KeyW", false, false, false, false, "w"},
      {"W", "KeyW", false, false, false, false, "W"},
      {" ", "Space", false, false, false, false, " "},
      {"?", "Slash", false, false, false, false, "?"},
      {"8", "Numpad8", false, false, false, false, "8"},
      {"ü", "BracketLeft", false, false, false, false, "\x81"},
      {"é", "Digit2", false, false, false, false, "\x82"},
      {"€", "KeyE", false, false, false, false, ""},       // not in code page 437
      {"😀", "KeyE", false, false, false, false, ""},       // four bytes, no DOS character
      {"\x7f", "Delete", false, false, false, false, ""},  // DEL is no printable character
      // Named keys.
      {"Enter", "Enter", false, false, false, false, "\r"},
      {"Enter", "NumpadEnter", false, false, false, false, "\r"},
      {"Escape", "Escape", false, false, false, false, "\x1b"},
      {"Backspace", "Backspace", false, false, false, false, "\b"},
      {"Tab", "Tab", false, false, false, false, "\t"},
      {"ArrowUp", "ArrowUp", false, false, false, false, nul + "H"},
      {"ArrowDown", "ArrowDown", false, false, false, false, nul + "P"},
      {"ArrowLeft", "ArrowLeft", false, false, false, false, nul + "K"},
      {"ArrowRight", "ArrowRight", false, false, false, false, nul + "M"},
      {"ArrowUp", "Numpad8", false, false, false, false, nul + "H"},  // keypad without Num Lock
      {"Home", "Home", false, false, false, false, nul + "G"},
      {"End", "End", false, false, false, false, nul + "O"},
      {"PageUp", "PageUp", false, false, false, false, nul + "I"},
      {"PageDown", "PageDown", false, false, false, false, nul + "Q"},
      {"Insert", "Insert", false, false, false, false, nul + "R"},
      {"Delete", "Delete", false, false, false, false, nul + "S"},
      {"F1", "F1", false, false, false, false, nul + ";"},
      {"F10", "F10", false, false, false, false, nul + "D"},
      {"F11", "F11", false, false, false, false, ""},
      {"F12", "F12", false, false, false, false, ""},
      {"F13", "F13", false, false, false, false, ""},
      {"F0", "F0", false, false, false, false, ""},
      {"F1x", "F1", false, false, false, false, ""},
      // Keys that type nothing.
      {"Shift", "ShiftLeft", false, false, false, false, ""},
      {"Dead", "BracketRight", false, false, false, false, ""},
      {"CapsLock", "CapsLock", false, false, false, false, ""},
      {"", "", false, false, false, false, ""},
      {"\xc3", "KeyA", false, false, false, false, ""},  // a cut UTF-8 sequence
      // Ctrl+letter: the control code, Shift or not, any layout.
      {"s", "KeyS", true, false, false, false, "\x13"},
      {"S", "KeyS", true, false, false, false, "\x13"},
      {"f", "KeyF", true, false, false, false, "\x06"},
      {"a", "KeyA", true, false, false, false, "\x01"},
      {"z", "KeyZ", true, false, false, false, "\x1a"},
      {"ы", "KeyS", true, false, false, false, "\x13"},  // a Cyrillic layout
      {"1", "Digit1", true, false, false, false, ""},
      {"Enter", "Enter", true, false, false, false, "\r"},
      // AltGr types characters; Alt and the system key belong to the browser.
      {"@", "KeyQ", true, true, true, false, "@"},
      {"@", "KeyQ", false, false, true, false, "@"},
      {"q", "KeyQ", false, true, false, false, ""},
      {"Enter", "Enter", false, true, false, false, ""},
      {"s", "KeyS", false, false, false, true, ""},
  };
  for (const KeyCase& c : cases) {
    KeyPress press{c.key, c.code, c.ctrl, c.alt, c.altGraph, c.meta};
    EXPECT_EQ(KeystrokeForKey(press), c.keystroke)
        << "key \"" << c.key << "\" code " << c.code << " ctrl " << c.ctrl << " alt " << c.alt << " altGraph "
        << c.altGraph << " meta " << c.meta;
  }
}

TEST(WebPad, StickReadingsOnThePortScale) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double value;
    int axis;
  } cases[] = {{-1.0, 0},
               {-1.5, 0},
               {-0.5, 64},
               {-0.004, 127},
               {0.0, 128},
               {0.5, 192},
               {0.999, 255},
               {1.0, 255},
               {7.0, 255},
               {nan, 128},
               {-std::numeric_limits<double>::infinity(), 0},
               {std::numeric_limits<double>::infinity(), 255}};
  for (const auto& c : cases) EXPECT_EQ(PortAxis(c.value), c.axis) << c.value;
}

TEST(WebPad, StandardPadStickDpadAndButtons) {
  PadPort port;
  PadReading pad;
  pad.connected = true;
  pad.standardLayout = true;
  pad.axisCount = 4;
  pad.axisX = -1.0;
  pad.axisY = 0.0;

  EXPECT_EQ(Port(port.Read(pad)), Port({true, 0, 128, false, false}));

  // A is the bottom button; B, X and Y are each the top button.
  pad.buttons = 1u << 0;
  EXPECT_EQ(Port(port.Read(pad)), Port({true, 0, 128, true, false}));
  for (int b : {1, 2, 3}) {
    pad.buttons = 1u << b;
    EXPECT_EQ(Port(port.Read(pad)), Port({true, 0, 128, false, true})) << b;
  }

  // The d-pad is full deflection and wins over the stick; opposite
  // directions together leave the stick as it is.
  pad.buttons = (1u << 15) | (1u << 12);  // right and up
  EXPECT_EQ(Port(port.Read(pad)), Port({true, 255, 0, false, false}));
  pad.buttons = (1u << 14) | (1u << 15) | (1u << 13);  // left and right, down
  // x: the stick's own reading.
  EXPECT_EQ(Port(port.Read(pad)), Port({true, 0, 255, false, false}));
}

TEST(WebPad, OtherPadsUseTheirFirstTwoButtonsAndAxes) {
  PadPort port;
  PadReading pad;
  pad.connected = true;
  pad.axisCount = 1;  // a single axis: Y reads centred
  pad.axisX = 1.0;
  pad.axisY = -1.0;
  pad.buttons = (1u << 1) | (1u << 12);  // button 12 is no d-pad here
  EXPECT_EQ(Port(port.Read(pad)), Port({true, 255, 128, false, true}));
  pad.buttons = 1u << 2;
  EXPECT_EQ(Port(port.Read(pad)), Port({true, 255, 128, false, false}));
}

TEST(WebPad, NoPadReadsEmptyUntilOneIsSeenThenCentred) {
  PadPort port;
  PadReading none;
  EXPECT_FALSE(port.Read(none).present);

  PadReading pad;
  pad.connected = true;
  pad.standardLayout = true;
  pad.axisCount = 2;
  pad.axisX = 1.0;
  pad.axisY = 1.0;
  pad.buttons = 1u;
  EXPECT_TRUE(port.Read(pad).bottom);

  // Unplugged while held: the ship must not run away.
  EXPECT_EQ(Port(port.Read(none)), Port({true, 128, 128, false, false}));
}

// The touch controls: what the port reads for each state of the stick and
// the buttons, before and after the controls were first shown.
TEST(WebTouch, StickAndButtonsOnThePortScale) {
  struct Case {
    const char* what;
    TouchReading touch;
    PortState port;
  };
  const Case cases[] = {
      {"never touched", {}, {false, 0, 0, false, false}},
      {"shown, nothing touched", {true}, {true, 128, 128, false, false}},
      {"thumb down, not moved", {true, true, 0, 0}, {true, 128, 128, false, false}},
      {"full left and up", {true, true, -1, -1}, {true, 0, 0, false, false}},
      {"half right, full down", {true, true, 0.5, 1}, {true, 192, 255, false, false}},
      {"beyond the radius is full", {true, true, 3.5, -2.5}, {true, 255, 0, false, false}},
      {"bottom button", {true, false, 0, 0, true, false}, {true, 128, 128, true, false}},
      {"top button", {true, false, 0, 0, false, true}, {true, 128, 128, false, true}},
      {"both buttons while steering", {true, true, -0.25, 0, true, true}, {true, 96, 128, true, true}},
  };
  for (const Case& c : cases) {
    GamePort port;
    EXPECT_EQ(Port(port.Read(PadReading{}, c.touch)), Port(c.port)) << c.what;
  }
}

TEST(WebTouch, HiddenControlsLeaveAJoystickAtRest) {
  GamePort port;
  TouchReading touch;
  touch.shown = true;
  touch.stickHeld = true;
  touch.stickX = 1;
  touch.bottom = true;
  EXPECT_EQ(port.Read(PadReading{}, touch).x, 255);
  // A key was pressed: the page hides the controls and lets go of them. The
  // game has seen a joystick and must not read an empty port (full left and
  // up), so the port stays centred.
  EXPECT_EQ(Port(port.Read(PadReading{}, TouchReading{})), Port({true, 128, 128, false, false}));
}

TEST(WebTouch, PadAndTouchShareOnePort) {
  GamePort port;
  PadReading pad;
  pad.connected = true;
  pad.standardLayout = true;
  pad.axisCount = 2;
  pad.axisX = -1;
  pad.axisY = 0;
  pad.buttons = 1u << 1;  // B: the top button
  TouchReading touch;
  touch.shown = true;

  // No thumb on the stick: the pad steers.
  EXPECT_EQ(Port(port.Read(pad, touch)), Port({true, 0, 128, false, true}));

  // A thumb on the stick wins; buttons add up.
  touch.stickHeld = true;
  touch.stickX = 0;
  touch.stickY = -1;
  touch.bottom = true;
  EXPECT_EQ(Port(port.Read(pad, touch)), Port({true, 128, 0, true, true}));

  // The pad unplugged while the touch controls are up: the touch alone.
  touch.stickHeld = false;
  touch.bottom = false;
  EXPECT_EQ(Port(port.Read(PadReading{}, touch)), Port({true, 128, 128, false, false}));
}

// Through the game's own input layer the touch stick is a joystick like any
// other: the dead zone of the settings applies, and so does the button swap.
using WebTouchGameTest = HeadlessTest;

TEST_F(WebTouchGameTest, TheGameReadsTheTouchStickAsAJoystick) {
  GamePort port;
  auto touchWith = [&](double x, double y, bool bottom, bool top) {
    TouchReading touch{true, true, x, y, bottom, top};
    SetJoystickState(port.Read(PadReading{}, touch));
  };
  settings.deadzonePercent = 10;
  f32 x = 1, y = 1;
  touchWith(0.05, -0.05, false, false);  // a thumb that trembles near the centre
  ReadJoystick(x, y);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  touchWith(-0.5, 1.0, false, false);
  ReadJoystick(x, y);
  EXPECT_FLOAT_EQ(x, -0.5f);
  EXPECT_FLOAT_EQ(y, 127.0f / 128.0f);

  // Buttons: seen up once, then down; with the swap the bottom button is
  // the game's second.
  touchWith(0, 0, false, false);
  EXPECT_EQ(JoystickButton(0), kFalse);
  touchWith(0, 0, true, false);
  EXPECT_EQ(JoystickButton(0), kTrue);
  EXPECT_EQ(JoystickButton(1), kFalse);
  settings.swapJoyButtons = kTrue;
  EXPECT_EQ(JoystickButton(0), kFalse);
  EXPECT_EQ(JoystickButton(1), kTrue);
}

// A tap of an on-screen button, however short, is seen by the game: held
// down until one read has found it down, then let go; a long press stays a
// long press. The host pumps (here `pump`) at its own pace, more or less
// often than the game reads.
TEST_F(WebTouchGameTest, ATapIsReadDownOnceAndAHoldForAsLongAsItLasts) {
  settings.swapJoyButtons = kFalse;
  GamePort port;
  TapLatch bottom, top;
  auto pump = [&](bool bottomDown, bool bottomPressed, bool topDown = false, bool topPressed = false) {
    TouchReading touch;
    touch.shown = true;
    touch.bottom = bottom.Hold(bottomDown, bottomPressed, JoystickButtonReadsDown(0));
    touch.top = top.Hold(topDown, topPressed, JoystickButtonReadsDown(1));
    SetJoystickState(port.Read(PadReading{}, touch));
  };
  pump(false, false);
  EXPECT_EQ(JoystickButton(0), kFalse);

  // Down and up again between two reads, with pumps before the game reads.
  pump(false, true);
  pump(false, false);
  pump(false, false);
  EXPECT_EQ(JoystickButton(0), kTrue);
  pump(false, false);
  EXPECT_EQ(JoystickButton(0), kFalse);
  EXPECT_EQ(AnyInputPressed(), kFalse);

  // The menus' idiom: a tap chooses once, and the wait for release ends.
  pump(false, true);
  EXPECT_EQ(AnyInputPressed(), kTrue);
  pump(false, false);
  EXPECT_EQ(AnyInputPressed(), kFalse);

  // Reads of the other button do not use up the tap.
  pump(false, true);
  EXPECT_EQ(JoystickButton(1), kFalse);
  pump(false, false);
  EXPECT_EQ(JoystickButton(0), kTrue);
  pump(false, false);
  EXPECT_EQ(JoystickButton(0), kFalse);

  // Two taps before the game reads at all: one press for the game.
  pump(false, true);
  pump(false, true);
  EXPECT_EQ(JoystickButton(0), kTrue);
  pump(false, false);
  EXPECT_EQ(JoystickButton(0), kFalse);

  // A long press: down for every read while held, up once let go.
  pump(true, true);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(JoystickButton(0), kTrue) << i;
    pump(true, false);
  }
  pump(false, false);
  EXPECT_EQ(JoystickButton(0), kFalse);

  // Both at once, each seen once; the top button is the game's second.
  pump(false, true, false, true);
  EXPECT_EQ(JoystickButton(1), kTrue);
  EXPECT_EQ(JoystickButton(0), kTrue);
  pump(false, false);
  EXPECT_EQ(JoystickButton(0), kFalse);
  EXPECT_EQ(JoystickButton(1), kFalse);

  // A tap in a wait with no reads is kept until the game reads again.
  pump(false, true);
  for (int i = 0; i < 10; ++i) pump(false, false);
  EXPECT_EQ(JoystickButton(0), kTrue);
  pump(false, false);
  EXPECT_EQ(JoystickButton(0), kFalse);
}

// The browser host copies the data folder to the browser's storage whenever
// this count moves: only a save that reached its file counts.
using WebSavesTest = HeadlessTest;

TEST_F(WebSavesTest, CompletedSavesCountOnlyFinishedSaves) {
  const unsigned before = internal::CompletedSaves();

  FileHandle f = OpenTextFile(DataPath("ONE.TXT"), FileMode::kWrite);
  WriteLine(f, "1");
  EXPECT_EQ(internal::CompletedSaves(), before);  // not yet on the disk
  CloseFile(f);
  EXPECT_EQ(internal::CompletedSaves(), before + 1);

  // Reading is no save.
  f = OpenTextFile(DataPath("ONE.TXT"), FileMode::kRead);
  ReadLine(f);
  CloseFile(f);
  EXPECT_EQ(internal::CompletedSaves(), before + 1);

  // A save abandoned before its close, and one that failed to open.
  OpenTextFile(DataPath("TWO.TXT"), FileMode::kWrite);
  PlatformInit(host);
  EXPECT_THROW(OpenTextFile(DataPath("NO/SUCH/FOLDER.TXT"), FileMode::kWrite), PlatformError);
  EXPECT_EQ(internal::CompletedSaves(), before + 1);
  EXPECT_FALSE(HostFileExists(DataPath("TWO.TXT")));
}

}  // namespace
}  // namespace zorax::web
