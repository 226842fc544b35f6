// The desktop host: one SDL2 window for the picture, the keyboard and
// gamepads as the DOS keyboard and game port, SDL audio as the speaker.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hosts/sdl/gamepad.h"
#include "hosts/sdl/scaler.h"
#include "machine/host.h"

namespace zorax {

namespace sdl {
class SpeakerSynth;
}

class SdlHost : public Host {
 public:
  // Opens the window at once (black until the first picture). Without a
  // display it prints why and ends the process with status 1. One host at a
  // time: it owns SDL and the SIGINT / SIGTERM handlers. `fullscreen` starts
  // it in desktop fullscreen instead of a window.
  explicit SdlHost(bool fullscreen = false);
  ~SdlHost() override;
  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;

  void Present(const std::uint8_t* pixels, int width, int height) override;
  // Cheap enough for every keyboard poll: looks at the window at most once
  // every 2 ms. Throws ExitRequest{0} when the window is closed, and
  // ExitRequest{128 + signal} after SIGINT or SIGTERM.
  void PumpEvents() override;
  double SteadySeconds() override;
  double LocalSeconds() override;
  void Sleep(double seconds) override;
  // The first yield after a real wait (the retrace, the frame pacing, a
  // tone) is skipped: the program is not spinning then, and the next pass
  // waits anyway. Every other yield sleeps as asked.
  void Yield(double seconds) override;
  void Tone(double frequency, double seconds) override;

  // PumpEvents without the 2 ms limit.
  void PumpEventsNow();
  // Keeps the last picture on show until a key, a click, a gamepad button,
  // the window being closed, a signal, or `seconds` passing. Never throws.
  void HoldFinalScreen(double seconds);
  // F12: saves the picture on show as the next ZORAXnnn.PNG in the data
  // folder (ZORAX_DIR when set). Returns the path, "" when it failed.
  std::string SaveScreenshot();
  void ToggleFullscreen();
  SDL_Window* Window() const { return window_; }
  // Watching a recording: keys and pads no longer reach the game, and Esc
  // ends the program as closing the window does. F11, Alt+Enter and F12
  // still act.
  void SetWatchOnly(bool watchOnly) { watchOnly_ = watchOnly; }
  // F12 saves into this folder instead of the data folder ("" for that).
  void SetScreenshotFolder(std::string folder) { screenshotFolder_ = std::move(folder); }

 private:
  enum class KeyUse { kGame, kHost, kNone };
  // A key press: the host's own keys act here; returns what happened.
  KeyUse HandleKey(const SDL_KeyboardEvent& key, bool forGame);
  // Handles one event; a close request sets `closed`.
  void HandleEvent(const SDL_Event& event, bool forGame, bool& closed, bool& pressed);
  void Redraw(bool full);
  void StartDeferred();
  void SleepFor(double seconds);
  void PublishJoystick();

  SDL_Window* window_ = nullptr;
  SDL_Surface* surface_ = nullptr;  // the window's, as last drawn into
  int surfaceWidth_ = 0, surfaceHeight_ = 0;
  sdl::Scaler scaler_;
  sdl::Palette palette_{};
  Uint32 paletteFormat_ = 0;
  SDL_Surface* staging_ = nullptr;  // for windows that are not 32 bits a pixel
  // The last picture presented, and what changed in it (to redraw only the
  // parts that did).
  std::vector<std::uint8_t> picture_;
  sdl::Changes changes_;
  std::vector<SDL_Rect> rects_;
  int pictureWidth_ = 0, pictureHeight_ = 0;
  bool fullRedraw_ = true;

  // The key whose text input is still to come, and whether it repeats.
  SDL_Scancode textKey_ = SDL_SCANCODE_UNKNOWN;
  bool textRepeat_ = false;

  double lastPump_ = -1;
  bool yieldFree_ = false;  // a real wait has ended since the last yield
  std::int64_t clockOrigin_ = 0;
  long long offsetSecond_ = -1;  // LocalSeconds: the second the offset belongs to
  long offsetSeconds_ = 0;

  bool watchOnly_ = false;
  std::string screenshotFolder_;
  bool deferredStarted_ = false;
  sdl::Gamepads gamepads_;
  SDL_AudioDeviceID audio_ = 0;
  bool audioTried_ = false;
  std::unique_ptr<sdl::SpeakerSynth> speaker_;
};

}  // namespace zorax
