// The desktop host under SDL's dummy video driver: key presses and typed
// text become DOS keystrokes, F12 saves numbered screenshots, closing the
// window or a signal ends the program, gamepads become the game port.
#include "hosts/sdl/sdl_host.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "machine/platform.h"
#include "sdl_keys.h"

namespace zorax {
namespace {

namespace fs = std::filesystem;

class SdlHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<SdlHost>();
    PlatformInit(*host);
  }
  void TearDown() override { host.reset(); }

  // Every keystroke waiting, in order.
  std::vector<std::string> Keystrokes() {
    host->PumpEventsNow();
    std::vector<std::string> keys;
    for (std::string k = PollKey(); !k.empty(); k = PollKey()) keys.push_back(k);
    return keys;
  }
  void ShowPicture(int width, int height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i % 16);
    host->Present(pixels.data(), width, height);
  }

  std::unique_ptr<SdlHost> host;
};

// A key press as SDL reports it: the key, and the text it types (if any).
struct KeyCase {
  const char* name;
  SDL_Scancode scancode;
  SDL_Keycode key;
  Uint16 modifiers;
  const char* text;
  std::vector<std::string> expected;
};

std::string Ext(char scan) { return std::string(1, '\0') + scan; }

TEST_F(SdlHostTest, KeysGiveDosKeystrokes) {
  const std::vector<KeyCase> cases = {
      {"a", SDL_SCANCODE_A, SDLK_a, KMOD_NONE, "a", {"a"}},
      {"Shift+W", SDL_SCANCODE_W, SDLK_w, KMOD_LSHIFT, "W", {"W"}},
      {"Space", SDL_SCANCODE_SPACE, SDLK_SPACE, KMOD_NONE, " ", {" "}},
      {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, nullptr, {"\r"}},
      {"keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NUM, nullptr, {"\r"}},
      {"Esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, nullptr, {"\x1b"}},
      {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE, nullptr, {"\b"}},
      {"Tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_NONE, nullptr, {"\t"}},
      {"Ctrl+S", SDL_SCANCODE_S, SDLK_s, KMOD_LCTRL, nullptr, {"\x13"}},
      {"Ctrl+F", SDL_SCANCODE_F, SDLK_f, KMOD_RCTRL, nullptr, {"\x06"}},
      {"Ctrl+Cyrillic S key", SDL_SCANCODE_S, 0x44B, KMOD_LCTRL, nullptr, {"\x13"}},
      {"Up", SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE, nullptr, {Ext('H')}},
      {"Down", SDL_SCANCODE_DOWN, SDLK_DOWN, KMOD_NONE, nullptr, {Ext('P')}},
      {"Left", SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE, nullptr, {Ext('K')}},
      {"Right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_NONE, nullptr, {Ext('M')}},
      {"Del", SDL_SCANCODE_DELETE, SDLK_DELETE, KMOD_NONE, nullptr, {Ext('S')}},
      {"Ins", SDL_SCANCODE_INSERT, SDLK_INSERT, KMOD_NONE, nullptr, {Ext('R')}},
      {"Home", SDL_SCANCODE_HOME, SDLK_HOME, KMOD_NONE, nullptr, {Ext('G')}},
      {"End", SDL_SCANCODE_END, SDLK_END, KMOD_NONE, nullptr, {Ext('O')}},
      {"PgUp", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, KMOD_NONE, nullptr, {Ext('I')}},
      {"PgDn", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, KMOD_NONE, nullptr, {Ext('Q')}},
      {"F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE, nullptr, {Ext(';')}},
      {"F10", SDL_SCANCODE_F10, SDLK_F10, KMOD_NONE, nullptr, {Ext('D')}},
      {"keypad 8, Num Lock off", SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NONE, nullptr, {Ext('H')}},
      {"keypad 8, Num Lock on", SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM, "8", {"8"}},
      {"u umlaut", SDL_SCANCODE_LEFTBRACKET, 0xFC, KMOD_NONE, "\xC3\xBC", {"\x81"}},
      {"euro sign (not in the code page)", SDL_SCANCODE_E, SDLK_e, KMOD_RALT, "\xE2\x82\xAC", {}},
      {"F11 (the host's)", SDL_SCANCODE_F11, SDLK_F11, KMOD_NONE, nullptr, {}},
      {"Alt+Enter (the host's)", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, nullptr, {}},
      {"Shift alone", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, nullptr, {}},
  };
  for (const KeyCase& c : cases) {
    PushKeyDown(c.scancode, c.key, c.modifiers);
    if (c.text != nullptr) PushText(c.text);
    EXPECT_EQ(Keystrokes(), c.expected) << c.name;
  }
}

TEST_F(SdlHostTest, KeyRepeatRepeatsTheKeystroke) {
  PushKeyDown(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE);
  PushKeyDown(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE, true);
  PushKeyDown(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE, true);
  EXPECT_EQ(Keystrokes(), (std::vector<std::string>{Ext('K'), Ext('K'), Ext('K')}));
}

// The keyboard queue learns from the key events which key gave each
// keystroke (a printable one through the text input after its key event),
// which are repeats, and when keys are let go or the window loses them.
TEST_F(SdlHostTest, KeyEventsSayWhichKeysAreHeldAndWhichKeystrokesRepeat) {
  auto keyUp = [](SDL_Scancode scancode) {
    SDL_Event event{};
    event.type = SDL_KEYUP;
    event.key.state = SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    SDL_PushEvent(&event);
  };
  PushKeyDown(SDL_SCANCODE_W, SDLK_w, KMOD_NONE);
  PushText("w");
  PushKeyDown(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE);
  EXPECT_EQ(Keystrokes(), (std::vector<std::string>{"w", Ext('K')}));
  EXPECT_TRUE(SetAsideHeldKeys()) << "both keys are down";
  // Set aside: their repeats are no keystrokes; a fresh key is.
  PushKeyDown(SDL_SCANCODE_W, SDLK_w, KMOD_NONE, true);
  PushText("w");
  PushKeyDown(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE, true);
  PushKeyDown(SDL_SCANCODE_A, SDLK_a, KMOD_NONE);
  PushText("a");
  PushKeyDown(SDL_SCANCODE_A, SDLK_a, KMOD_NONE, true);
  PushText("a");
  EXPECT_EQ(Keystrokes(), (std::vector<std::string>{"a", "a"}));
  keyUp(SDL_SCANCODE_W);
  keyUp(SDL_SCANCODE_LEFT);
  keyUp(SDL_SCANCODE_A);
  Keystrokes();
  EXPECT_FALSE(SetAsideHeldKeys()) << "every key let go";
  // Pressed afresh, a key counts again, and so do its repeats.
  PushKeyDown(SDL_SCANCODE_W, SDLK_w, KMOD_NONE);
  PushText("w");
  PushKeyDown(SDL_SCANCODE_W, SDLK_w, KMOD_NONE, true);
  PushText("w");
  EXPECT_EQ(Keystrokes(), (std::vector<std::string>{"w", "w"}));
  EXPECT_TRUE(SetAsideHeldKeys());
  // A window that loses the keyboard never hears of the keys let go.
  SDL_Event focus{};
  focus.type = SDL_WINDOWEVENT;
  focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  SDL_PushEvent(&focus);
  Keystrokes();
  EXPECT_FALSE(SetAsideHeldKeys());
  // Text from no key event (an input method) is from no key in particular.
  PushText("z");
  EXPECT_EQ(Keystrokes(), (std::vector<std::string>{"z"}));
  EXPECT_FALSE(SetAsideHeldKeys());
}

// Reads the width and height from a PNG file's header.
bool PngSize(const fs::path& path, int& width, int& height) {
  std::ifstream in(path, std::ios::binary);
  unsigned char head[24] = {};
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
  if (head[0] != 0x89 || head[1] != 'P' || head[2] != 'N' || head[3] != 'G') return false;
  width = (head[16] << 24) | (head[17] << 16) | (head[18] << 8) | head[19];
  height = (head[20] << 24) | (head[21] << 16) | (head[22] << 8) | head[23];
  return true;
}

class ScreenshotTest : public SdlHostTest {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zorax_shots_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const char* old = std::getenv("ZORAX_DIR");
    if (old != nullptr) oldDir = old;
    hadDir = old != nullptr;
    SdlHostTest::SetUp();
  }
  void TearDown() override {
    SdlHostTest::TearDown();
    if (hadDir) {
      setenv("ZORAX_DIR", oldDir.c_str(), 1);
    } else {
      unsetenv("ZORAX_DIR");
    }
    fs::remove_all(dir);
  }
  fs::path dir;
  std::string oldDir;
  bool hadDir = false;
};

TEST_F(ScreenshotTest, F12SavesNumberedPicturesAndNoKeystroke) {
  fs::path folder = dir / "not" / "there";  // made when missing
  setenv("ZORAX_DIR", folder.c_str(), 1);
  ShowPicture(640, 350);
  PushKeyDown(SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE);
  EXPECT_TRUE(Keystrokes().empty());
  int w = 0, h = 0;
  ASSERT_TRUE(PngSize(folder / "ZORAX000.PNG", w, h));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 350);
  // A held F12 takes one picture; the next press takes the next number.
  PushKeyDown(SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE, true);
  Keystrokes();
  EXPECT_FALSE(fs::exists(folder / "ZORAX001.PNG"));
  ShowPicture(320, 200);
  PushKeyDown(SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE);
  EXPECT_TRUE(Keystrokes().empty());
  ASSERT_TRUE(PngSize(folder / "ZORAX001.PNG", w, h));
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
  // A gap is filled first.
  fs::remove(folder / "ZORAX000.PNG");
  EXPECT_EQ(fs::path(host->SaveScreenshot()).filename(), "ZORAX000.PNG");
}

TEST_F(ScreenshotTest, UnwritableFolderSavesNothingAndCarriesOn) {
  fs::create_directories(dir);
  std::ofstream(dir / "file") << "x";
  setenv("ZORAX_DIR", (dir / "file" / "sub").c_str(), 1);
  EXPECT_EQ(host->SaveScreenshot(), "");  // nothing on show yet
  ShowPicture(320, 200);
  EXPECT_EQ(host->SaveScreenshot(), "");
  PushKeyDown(SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE);
  PushText("x");
  EXPECT_EQ(Keystrokes(), std::vector<std::string>{"x"});
}

TEST_F(SdlHostTest, ClosingTheWindowEndsTheProgram) {
  for (bool quitEvent : {false, true}) {
    SDL_Event event{};
    if (quitEvent) {
      event.type = SDL_QUIT;
    } else {
      event.type = SDL_WINDOWEVENT;
      event.window.event = SDL_WINDOWEVENT_CLOSE;
    }
    SDL_PushEvent(&event);
    try {
      host->PumpEventsNow();
      ADD_FAILURE() << "no ExitRequest";
    } catch (const ExitRequest& exit) {
      EXPECT_EQ(exit.status, 0);
    }
  }
}

TEST_F(SdlHostTest, SignalEndsTheProgramAtTheNextPump) {
  std::raise(SIGTERM);
  try {
    host->PumpEvents();
    ADD_FAILURE() << "no ExitRequest";
  } catch (const ExitRequest& exit) {
    EXPECT_EQ(exit.status, 128 + SIGTERM);
  }
  // The final screen does not hold the program up either.
  double start = host->SteadySeconds();
  host->HoldFinalScreen(5);
  EXPECT_LT(host->SteadySeconds() - start, 1.0);
}

TEST_F(SdlHostTest, HoldFinalScreenEndsOnANewKeyNotAnOldOne) {
  ShowPicture(640, 400);
  PushText("a");  // typed before the hold: the game's
  PushKeyDown(SDL_SCANCODE_A, SDLK_a, KMOD_NONE);
  double start = host->SteadySeconds();
  host->HoldFinalScreen(0.3);
  EXPECT_GE(host->SteadySeconds() - start, 0.29);
  // A key pressed during the hold ends it.
  std::thread presser([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PushKeyDown(SDL_SCANCODE_B, SDLK_b, KMOD_NONE);
  });
  start = host->SteadySeconds();
  host->HoldFinalScreen(10);
  presser.join();
  EXPECT_LT(host->SteadySeconds() - start, 2.0);
}

// Local time is the wall clock plus the zone's offset, east positive.
TEST(SdlHostClock, LocalSecondsAddTheZoneOffset) {
  const char* old = std::getenv("TZ");
  std::string saved = old != nullptr ? old : "";
  for (auto [zone, hours] :
       std::vector<std::pair<const char*, int>>{{"UTC0", 0}, {"XST-3", 3}, {"YST5", -5}}) {
    setenv("TZ", zone, 1);
    tzset();
    SdlHost fresh;  // one host at a time; each looks the offset up afresh
    double utc = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(fresh.LocalSeconds() - utc, hours * 3600.0, 1.0) << zone;
  }
  if (old != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// Tones through SDL audio (the dummy device plays them in its own thread):
// the game's tone queue keeps its own pace, and a stop mid-tone is safe.
TEST_F(SdlHostTest, TonesThroughTheAudioDevice) {
  double start = host->SteadySeconds();
  PlayTone(440, 1);  // 1/18.2 s
  PlayTone(0, 0.5);
  PlayTone(880, 1);  // waits for the two before it
  EXPECT_GE(host->SteadySeconds() - start, 1.5 / kTicksPerSecond - 0.005);
  PlayTone(0, 0);
  host->Sleep(0.05);
}

// A busy wait right after a real wait does not sleep again; one that goes on
// gives the processor away every time.
TEST_F(SdlHostTest, OnlyTheFirstYieldAfterAWaitIsSkipped) {
  host->Sleep(0.001);
  const double start = host->SteadySeconds();
  host->Yield(0.5);
  const double skipped = host->SteadySeconds();
  EXPECT_LT(skipped - start, 0.25);
  host->Yield(0.02);
  host->Yield(0.02);
  EXPECT_GE(host->SteadySeconds() - skipped, 0.04);
}

// The window after many pictures, each drawn only where it changed, shows
// what drawing the last one whole gives.
TEST_F(SdlHostTest, WindowShowsTheLastPictureAfterPartialRedraws) {
  const int w = 320, h = 200;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i / 7) % 16);
  host->Present(pixels.data(), w, h);
  std::uint32_t state = 99;
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 50; ++i) {
      state = state * 1664525u + 1013904223u;
      pixels[(state >> 8) % pixels.size()] = static_cast<std::uint8_t>(state >> 28);
    }
    host->Present(pixels.data(), w, h);
  }
  SDL_Surface* surface = SDL_GetWindowSurface(host->Window());
  ASSERT_NE(surface, nullptr);
  ASSERT_EQ(surface->format->BytesPerPixel, 4);
  const sdl::Area area = sdl::FourByThreeArea(surface->w, surface->h);
  std::array<std::uint32_t, 16> colours{};
  for (int i = 0; i < 16; ++i) {
    colours[i] = SDL_MapRGB(surface->format, (kEgaPalette[i] >> 16) & 0xFF, (kEgaPalette[i] >> 8) & 0xFF,
                            kEgaPalette[i] & 0xFF);
  }
  const int pitch = area.width * 4;
  std::vector<std::uint8_t> whole(static_cast<std::size_t>(pitch) * area.height);
  sdl::Scaler().Draw(pixels.data(), nullptr, w, h, sdl::MakePalette(colours), whole.data(), area.width,
                     area.height, pitch);
  for (int y = 0; y < area.height; ++y) {
    const auto* shown = static_cast<const std::uint8_t*>(surface->pixels) +
                        static_cast<std::ptrdiff_t>(area.y + y) * surface->pitch + area.x * 4;
    ASSERT_EQ(std::memcmp(shown, whole.data() + static_cast<std::size_t>(y) * pitch, pitch), 0)
        << "row " << y;
  }
}

TEST_F(SdlHostTest, NoJoystickReadsZero) {
  ShowPicture(320, 200);  // gamepads start with the first picture
  host->PumpEventsNow();
  if (SDL_NumJoysticks() > 0) GTEST_SKIP() << "a joystick is plugged in";
  EXPECT_EQ(JoystickAxis(0), 0);
  EXPECT_EQ(JoystickAxis(1), 0);
  EXPECT_EQ(JoystickButtonDown(0), 0);
  EXPECT_EQ(JoystickButtonDown(1), 0);
}

TEST(PortAxis, StickRangeToPortRange) {
  EXPECT_EQ(sdl::PortAxis(-32768), 0);
  EXPECT_EQ(sdl::PortAxis(0), 128);
  EXPECT_EQ(sdl::PortAxis(32767), 255);
  EXPECT_EQ(sdl::PortAxis(-16384), 64);
}

// Pads plugged in during the run (SDL's virtual joysticks). The dummy
// window never has the focus, and SDL ignores pads while the window has not.
class JoystickTest : public SdlHostTest {
 protected:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SdlHostTest::SetUp();
  }
  void TearDown() override {
    SdlHostTest::TearDown();
    SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
  }
};

// Axes, hat and buttons reach the port; unplugged, the port reads centred.
TEST_F(JoystickTest, PlainJoystickHotPlugged) {
  ShowPicture(320, 200);
  host->PumpEventsNow();
  if (SDL_NumJoysticks() > 0) GTEST_SKIP() << "a joystick is plugged in";
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 1);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
  host->PumpEventsNow();
  SDL_Joystick* stick = SDL_JoystickFromInstanceID(id);
  ASSERT_NE(stick, nullptr) << "the host did not open the joystick";
  SDL_JoystickSetVirtualAxis(stick, 0, -32768);
  SDL_JoystickSetVirtualAxis(stick, 1, 32767);
  SDL_JoystickSetVirtualButton(stick, 1, SDL_PRESSED);
  host->PumpEventsNow();
  EXPECT_EQ(JoystickAxis(0), 0);
  EXPECT_EQ(JoystickAxis(1), 255);
  EXPECT_EQ(JoystickButtonDown(0), 0);
  EXPECT_EQ(JoystickButtonDown(1), -1);
  // The hat is full deflection and wins over the stick.
  SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_RIGHTUP);
  SDL_JoystickSetVirtualButton(stick, 0, SDL_PRESSED);
  host->PumpEventsNow();
  EXPECT_EQ(JoystickAxis(0), 255);
  EXPECT_EQ(JoystickAxis(1), 0);
  EXPECT_EQ(JoystickButtonDown(0), -1);
  SDL_JoystickDetachVirtual(index);
  host->PumpEventsNow();
  EXPECT_EQ(JoystickAxis(0), 128);
  EXPECT_EQ(JoystickAxis(1), 128);
  EXPECT_EQ(JoystickButtonDown(0), 0);
  EXPECT_EQ(JoystickButtonDown(1), 0);
}

TEST_F(JoystickTest, GamepadMapping) {
  ShowPicture(320, 200);
  host->PumpEventsNow();
  if (SDL_NumJoysticks() > 0) GTEST_SKIP() << "a joystick is plugged in";
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                        SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  ASSERT_TRUE(SDL_IsGameController(index));
  SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
  host->PumpEventsNow();
  SDL_Joystick* stick = SDL_JoystickFromInstanceID(id);
  ASSERT_NE(stick, nullptr) << "the host did not open the gamepad";
  host->PumpEventsNow();
  EXPECT_EQ(JoystickAxis(0), 128);
  EXPECT_EQ(JoystickAxis(1), 128);
  struct Case {
    const char* name;
    int axis, axisValue, button;
    int x, y, bottom, top;
  };
  for (const Case& c : std::vector<Case>{
           {"stick left", SDL_CONTROLLER_AXIS_LEFTX, -32768, -1, 0, 128, 0, 0},
           {"stick down", SDL_CONTROLLER_AXIS_LEFTY, 32767, -1, 128, 255, 0, 0},
           {"right stick ignored", SDL_CONTROLLER_AXIS_RIGHTX, 32767, -1, 128, 128, 0, 0},
           {"d-pad right", -1, 0, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 255, 128, 0, 0},
           {"d-pad up", -1, 0, SDL_CONTROLLER_BUTTON_DPAD_UP, 128, 0, 0, 0},
           {"A is the bottom button", -1, 0, SDL_CONTROLLER_BUTTON_A, 128, 128, -1, 0},
           {"B is the top button", -1, 0, SDL_CONTROLLER_BUTTON_B, 128, 128, 0, -1},
           {"X is the top button", -1, 0, SDL_CONTROLLER_BUTTON_X, 128, 128, 0, -1},
           {"Y is the top button", -1, 0, SDL_CONTROLLER_BUTTON_Y, 128, 128, 0, -1},
       }) {
    if (c.axis >= 0) SDL_JoystickSetVirtualAxis(stick, c.axis, static_cast<Sint16>(c.axisValue));
    if (c.button >= 0) SDL_JoystickSetVirtualButton(stick, c.button, SDL_PRESSED);
    host->PumpEventsNow();
    EXPECT_EQ(JoystickAxis(0), c.x) << c.name;
    EXPECT_EQ(JoystickAxis(1), c.y) << c.name;
    EXPECT_EQ(JoystickButtonDown(0), c.bottom) << c.name;
    EXPECT_EQ(JoystickButtonDown(1), c.top) << c.name;
    if (c.axis >= 0) SDL_JoystickSetVirtualAxis(stick, c.axis, 0);
    if (c.button >= 0) SDL_JoystickSetVirtualButton(stick, c.button, SDL_RELEASED);
  }
  SDL_JoystickDetachVirtual(index);
  host->PumpEventsNow();
  EXPECT_EQ(JoystickAxis(0), 128);
  EXPECT_EQ(JoystickButtonDown(1), 0);
}

}  // namespace
}  // namespace zorax
