// The desktop host. The picture is drawn on the processor straight into the
// window's own pixels (no 3D driver, which without a graphics card would be
// emulated on the processor at many times the cost), only where pixels
// changed, and handed to the window system as the areas that changed.
#include "hosts/sdl/sdl_host.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "hosts/sdl/keymap.h"
#include "hosts/sdl/screenshot.h"
#include "hosts/sdl/signals.h"
#include "hosts/sdl/speaker.h"
#include "machine/platform.h"

namespace zorax {

namespace {
using sdl::g_signal;
using sdl::InstallSignalHandlers;
using sdl::RestoreSignalHandlers;

// The local time zone's offset from UTC at `t`, in seconds.
long ZoneOffsetSeconds(std::time_t t) {
#ifdef _WIN32
  std::tm local{};
  std::tm utc{};
  if (::localtime_s(&local, &t) != 0 || ::gmtime_s(&utc, &t) != 0) return 0;
  // The two broken-down times differ by at most a day.
  long days = local.tm_yday - utc.tm_yday;
  if (days > 1) days = -1;
  if (days < -1) days = 1;
  return ((days * 24 + local.tm_hour - utc.tm_hour) * 60 + local.tm_min - utc.tm_min) * 60 + local.tm_sec -
         utc.tm_sec;
#else
  std::tm local{};
  return localtime_r(&t, &local) != nullptr ? local.tm_gmtoff : 0;
#endif
}

std::int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr double kPumpInterval = 0.002;
constexpr int kDefaultHeight = 720;
constexpr int kMinimumWidth = 320, kMinimumHeight = 240;
constexpr int kMaxPictureSide = 4096;

// True for 32-bit pixels with four 8-bit channels, which the scaler writes.
bool ScalerWrites(const SDL_PixelFormat* format) {
  return format->BytesPerPixel == 4 && format->Rloss == 0 && format->Gloss == 0 && format->Bloss == 0 &&
         (format->Amask == 0 || format->Aloss == 0);
}

sdl::Palette PaletteFor(const SDL_PixelFormat* format) {
  std::array<std::uint32_t, 16> colours{};
  for (int i = 0; i < 16; ++i) {
    std::uint32_t rgb = kEgaPalette[i];
    colours[i] = SDL_MapRGB(format, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  }
  return sdl::MakePalette(colours);
}

void AudioCallback(void* user, Uint8* stream, int length) {
  static_cast<sdl::SpeakerSynth*>(user)->Render(reinterpret_cast<float*>(stream),
                                                length / static_cast<int>(sizeof(float)));
}

// SDL's video drivers that show nothing (offscreen, dummy, and dummy with
// evdev input) or take over the text console (KMSDRM and the boards' own).
// Asked for by name in SDL_VIDEODRIVER they are used; SDL never falls back to
// them here on its own.
bool ChosenOnlyByName(const std::string& driver) {
  std::string name;
  for (char c : driver) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* other : {"offscreen", "dummy", "evdev", "kmsdrm", "rpi", "vivante"}) {
    if (name == other) return true;
  }
  return false;
}

std::string DisplayVariable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Starts SDL's video. With SDL_VIDEODRIVER set, that driver (or list) as SDL
// reads it. Without it, the drivers that show a window on a desktop in SDL's
// own order: Debian's SDL would otherwise end up on its off-screen driver
// where there is no display, and the game would run unseen for ever. When
// none starts, one line says why and the process ends with status 1.
void StartVideo() {
  if (!DisplayVariable("SDL_VIDEODRIVER").empty()) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      std::fprintf(stderr, "ZORAX: cannot open the display (SDL_VIDEODRIVER=%s): %s\n",
                   DisplayVariable("SDL_VIDEODRIVER").c_str(), SDL_GetError());
      std::exit(1);
    }
    return;
  }
  const std::string display = DisplayVariable("DISPLAY");
  const std::string wayland = DisplayVariable("WAYLAND_DISPLAY");
  std::string reasons;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* name = SDL_GetVideoDriver(i);
    if (name == nullptr || ChosenOnlyByName(name)) continue;
    std::string reason;
    if (std::string(name) == "wayland" && (wayland.empty() || wayland[0] != '/') &&
        DisplayVariable("XDG_RUNTIME_DIR").empty()) {
      // The Wayland library would complain on the terminal itself; it cannot
      // find a display without either variable.
      reason = "wayland: XDG_RUNTIME_DIR is unset";
    } else {
      SDL_SetHint(SDL_HINT_VIDEODRIVER, name);
      if (SDL_Init(SDL_INIT_VIDEO) == 0) return;
      reason = SDL_GetError();
      if (reason.empty()) reason = std::string(name) + " did not start";
    }
    reasons += (reasons.empty() ? "" : "; ") + reason;
  }
  std::string found;
  if (display.empty() && wayland.empty()) {
    found = "no display found (DISPLAY and WAYLAND_DISPLAY are unset)";
  } else {
    found = "cannot open the display (";
    if (!display.empty()) found += "DISPLAY=" + display;
    if (!wayland.empty()) found += std::string(display.empty() ? "" : ", ") + "WAYLAND_DISPLAY=" + wayland;
    found += ")";
  }
  if (reasons.empty()) reasons = "SDL has no video driver for a desktop";
  std::fprintf(stderr, "ZORAX needs a graphical desktop: %s: %s\n", found.c_str(), reasons.c_str());
  std::exit(1);
}

// The window fits the desktop with room to spare: 960 x 720, smaller on a
// small display, always 4:3.
void DefaultWindowSize(int& width, int& height) {
  height = kDefaultHeight;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    height = std::min({height, usable.h * 9 / 10, usable.w * 9 / 10 * 3 / 4});
  }
  height = std::max(kMinimumHeight, height - height % 3);
  width = height * 4 / 3;
}
}  // namespace

SdlHost::SdlHost(bool fullscreen) {
  clockOrigin_ = SteadyNanoseconds();
  InstallSignalHandlers();
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Draw into the window's own pixels; never probe for a 3D driver.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_APP_NAME, "ZORAX");
  StartVideo();
  int width, height;
  DefaultWindowSize(width, height);
  window_ = SDL_CreateWindow("ZORAX", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                 (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
  if (window_ == nullptr) {
    std::fprintf(stderr, "ZORAX: cannot open a window: %s\n", SDL_GetError());
    SDL_Quit();
    std::exit(1);
  }
  SDL_SetWindowMinimumSize(window_, kMinimumWidth, kMinimumHeight);
  // Events nobody reads.
  for (Uint32 type : {SDL_MOUSEMOTION, SDL_MOUSEWHEEL, SDL_MOUSEBUTTONUP, SDL_TEXTEDITING, SDL_FINGERDOWN,
                      SDL_FINGERUP, SDL_FINGERMOTION}) {
    SDL_EventState(type, SDL_IGNORE);
  }
  SDL_StartTextInput();
  if (fullscreen) SDL_ShowCursor(SDL_DISABLE);
  Redraw(true);
}

SdlHost::~SdlHost() {
  if (audio_ != 0) SDL_CloseAudioDevice(audio_);
  gamepads_.Stop();
  if (staging_ != nullptr) SDL_FreeSurface(staging_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  SDL_Quit();
  RestoreSignalHandlers();
}

// ---------------------------------------------------------------------------
// Picture.

void SdlHost::Present(const std::uint8_t* pixels, int width, int height) {
  if (pixels == nullptr || width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) {
    return;
  }
  const bool sameSize = width == pictureWidth_ && height == pictureHeight_;
  if (sameSize && !fullRedraw_) {
    // One pass finds what changed and brings the kept copy up to date.
    if (!changes_.Take(pixels, picture_.data(), width, height)) return;
    Redraw(false);
  } else {
    picture_.assign(pixels, pixels + static_cast<std::size_t>(width) * height);
    pictureWidth_ = width;
    pictureHeight_ = height;
    Redraw(true);
  }
  // Gamepads start once the first picture is up, so the window appears
  // without waiting for them.
  if (!deferredStarted_) StartDeferred();
}

void SdlHost::Redraw(bool full) {
  if (window_ == nullptr) return;
  if ((SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0) {
    fullRedraw_ = true;
    return;
  }
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) {
    fullRedraw_ = true;
    return;
  }
  // A new surface (first use, resized window) starts with black borders.
  bool fresh = surface != surface_ || surface->w != surfaceWidth_ || surface->h != surfaceHeight_;
  if (fresh) {
    surface_ = surface;
    surfaceWidth_ = surface->w;
    surfaceHeight_ = surface->h;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    full = true;
  }
  sdl::Drawn drawn;
  sdl::Area area = sdl::FourByThreeArea(surface->w, surface->h);
  const bool onlyChanges = !full && changes_.Width() == pictureWidth_ && changes_.Height() == pictureHeight_;
  const bool direct = ScalerWrites(surface->format);
  if (!picture_.empty() && area.width > 0) {
    if (direct) {
      if (paletteFormat_ != surface->format->format) {
        palette_ = PaletteFor(surface->format);
        paletteFormat_ = surface->format->format;
      }
      if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
      auto* out = static_cast<std::uint8_t*>(surface->pixels) +
                  static_cast<std::ptrdiff_t>(area.y) * surface->pitch +
                  static_cast<std::ptrdiff_t>(area.x) * 4;
      drawn = onlyChanges ? scaler_.Draw(picture_.data(), changes_, palette_, out, area.width, area.height,
                                         surface->pitch)
                          : scaler_.Draw(picture_.data(), nullptr, pictureWidth_, pictureHeight_, palette_,
                                         out, area.width, area.height, surface->pitch);
      if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    } else {
      // Other pixel formats: draw 32-bit pixels aside and let SDL convert.
      bool stagingFresh = false;
      if (staging_ == nullptr || staging_->w != area.width || staging_->h != area.height) {
        if (staging_ != nullptr) SDL_FreeSurface(staging_);
        staging_ = SDL_CreateRGBSurfaceWithFormat(0, area.width, area.height, 32, SDL_PIXELFORMAT_XRGB8888);
        stagingFresh = true;
      }
      if (staging_ != nullptr) {
        static const sdl::Palette stagingPalette = PaletteFor(staging_->format);
        auto* pixels = static_cast<std::uint8_t*>(staging_->pixels);
        drawn = onlyChanges && !stagingFresh
                    ? scaler_.Draw(picture_.data(), changes_, stagingPalette, pixels, area.width, area.height,
                                   staging_->pitch)
                    : scaler_.Draw(picture_.data(), nullptr, pictureWidth_, pictureHeight_, stagingPalette,
                                   pixels, area.width, area.height, staging_->pitch);
        if (drawn.height > 0) {
          SDL_Rect from{drawn.x, drawn.y, drawn.width, drawn.height};
          SDL_Rect to{area.x + drawn.x, area.y + drawn.y, drawn.width, drawn.height};
          SDL_BlitSurface(staging_, &from, surface, &to);
        }
      }
    }
  }
  if (fresh) {
    SDL_UpdateWindowSurface(window_);
  } else if (drawn.height > 0) {
    // Only what changed goes to the display: the window system copies less.
    rects_.clear();
    if (direct) {
      for (const sdl::Drawn& a : scaler_.Areas()) {
        rects_.push_back(SDL_Rect{area.x + a.x, area.y + a.y, a.width, a.height});
      }
    }
    if (rects_.empty())
      rects_.push_back(SDL_Rect{area.x + drawn.x, area.y + drawn.y, drawn.width, drawn.height});
    SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
  }
  fullRedraw_ = false;
}

void SdlHost::ToggleFullscreen() {
  if (window_ == nullptr) return;
  bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowCursor(fullscreen ? SDL_ENABLE : SDL_DISABLE);
  Redraw(true);
}

std::string SdlHost::SaveScreenshot() {
  std::string error, path;
  if (picture_.empty()) {
    error = "nothing on show yet";
  } else {
    std::string folder;
    try {
      folder = screenshotFolder_.empty() ? sdl::ScreenshotFolder() : screenshotFolder_;
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (error.empty())
      path = sdl::SaveScreenshot(folder, picture_.data(), pictureWidth_, pictureHeight_, error);
  }
  if (path.empty()) {
    std::fprintf(stderr, "ZORAX: screenshot not saved: %s\n", error.c_str());
  } else {
    std::fprintf(stderr, "ZORAX: screenshot saved as %s\n", path.c_str());
  }
  return path;
}

// ---------------------------------------------------------------------------
// Events.

void SdlHost::StartDeferred() {
  deferredStarted_ = true;
  if (!gamepads_.Start()) std::fprintf(stderr, "ZORAX: no gamepads: %s\n", SDL_GetError());
}

SdlHost::KeyUse SdlHost::HandleKey(const SDL_KeyboardEvent& key, bool forGame) {
  const SDL_Scancode scancode = key.keysym.scancode;
  const bool repeat = key.repeat != 0;
  // The host's own keys never reach the game.
  if (scancode == SDL_SCANCODE_F12) {
    if (!repeat) SaveScreenshot();
    return KeyUse::kHost;
  }
  if (scancode == SDL_SCANCODE_F11 ||
      ((scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER) &&
       (key.keysym.mod & KMOD_ALT) != 0)) {
    if (!repeat) ToggleFullscreen();
    return KeyUse::kHost;
  }
  if (forGame) {
    // The keyboard queue learns which key gave each keystroke and whether
    // it is a repeat; a printable key's keystroke comes with the text input
    // that follows its key event.
    std::string keystroke = sdl::KeystrokeForKey(scancode, key.keysym.sym, key.keysym.mod);
    if (!keystroke.empty()) {
      PushKeystroke(keystroke, scancode, repeat);
      textKey_ = SDL_SCANCODE_UNKNOWN;
    } else {
      textKey_ = scancode;
      textRepeat_ = repeat;
    }
  }
  return KeyUse::kGame;
}

void SdlHost::HandleEvent(const SDL_Event& event, bool forGame, bool& closed, bool& pressed) {
  switch (event.type) {
    case SDL_QUIT:
      closed = true;
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          closed = true;
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // Keys let go elsewhere never come back as key-up events here.
          if (forGame) ReleaseAllKeys();
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
          Redraw(true);
          break;
        default:
          break;
      }
      break;
    case SDL_KEYDOWN:
      if (HandleKey(event.key, forGame) == KeyUse::kGame && event.key.repeat == 0) pressed = true;
      if (watchOnly_ && event.key.keysym.scancode == SDL_SCANCODE_ESCAPE) closed = true;
      break;
    case SDL_KEYUP:
      if (forGame) ReleaseKey(event.key.keysym.scancode);
      break;
    case SDL_TEXTINPUT:
      if (forGame) {
        // Text with no key event before it (an input method) is from no
        // key in particular.
        for (char c : sdl::Cp437FromText(event.text.text))
          PushKeystroke(std::string(1, c), textKey_, textRepeat_);
        textKey_ = SDL_SCANCODE_UNKNOWN;
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
      pressed = true;
      break;
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
      gamepads_.HandleEvent(event);
      break;
    default:
      break;
  }
}

void SdlHost::PublishJoystick() {
  SetJoystickState(gamepads_.Read());
}

void SdlHost::PumpEvents() {
  if (g_signal != 0) throw ExitRequest{128 + g_signal};
  double now = SteadySeconds();
  if (lastPump_ >= 0 && now - lastPump_ < kPumpInterval) return;
  lastPump_ = now;
  PumpEventsNow();
}

void SdlHost::PumpEventsNow() {
  if (g_signal != 0) throw ExitRequest{128 + g_signal};
  SDL_PumpEvents();
  SDL_Event event;
  bool closed = false, pressed = false;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    HandleEvent(event, !watchOnly_, closed, pressed);
    // Closing the window ends the program at once; nothing is saved.
    if (closed) throw ExitRequest{0};
  }
  if (!watchOnly_) PublishJoystick();
}

void SdlHost::HoldFinalScreen(double seconds) {
  if (window_ == nullptr || !(seconds > 0)) return;
  const double end = SteadySeconds() + seconds;
  SDL_Event event;
  bool closed = false, pressed = false;
  // What was typed before belonged to the game.
  SDL_PumpEvents();
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    HandleEvent(event, false, closed, pressed);
  }
  if (closed) return;
  bool buttonsSeenUp = false;
  while (g_signal == 0) {
    double left = end - SteadySeconds();
    if (left <= 0) return;
    SleepFor(std::min(left, 0.01));
    SDL_PumpEvents();
    pressed = false;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
      HandleEvent(event, false, closed, pressed);
      if (closed || pressed) return;
    }
    PortState port = gamepads_.Read();
    bool down = port.bottom || port.top;
    if (down && buttonsSeenUp) return;
    if (!down) buttonsSeenUp = true;
  }
}

// ---------------------------------------------------------------------------
// Time.

double SdlHost::SteadySeconds() { return static_cast<double>(SteadyNanoseconds() - clockOrigin_) * 1e-9; }

double SdlHost::LocalSeconds() {
  auto now = std::chrono::system_clock::now();
  double seconds = std::chrono::duration<double>(now.time_since_epoch()).count();
  auto whole = static_cast<long long>(std::floor(seconds));
  // The zone offset changes at most twice a year; look it up once a second.
  if (whole != offsetSecond_) {
    std::time_t t = static_cast<std::time_t>(whole);
    offsetSeconds_ = ZoneOffsetSeconds(t);
    offsetSecond_ = whole;
  }
  return seconds + static_cast<double>(offsetSeconds_);
}

void SdlHost::Sleep(double seconds) {
  if (!(seconds > 0)) return;
  SleepFor(seconds);
  yieldFree_ = true;
}

void SdlHost::Yield(double seconds) {
  // Each sleep costs as much processor time as a frame's drawing: a menu
  // pass that has just waited for the retrace need not sleep again before
  // the next one.
  if (yieldFree_) {
    yieldFree_ = false;
    return;
  }
  SleepFor(seconds);
}

void SdlHost::SleepFor(double seconds) {
  if (!(seconds > 0)) return;
  seconds = std::min(seconds, 3600.0);
#ifdef _WIN32
  // Whole milliseconds, never less than asked (SDL asks Windows for its
  // finest timer resolution).
  SDL_Delay(static_cast<Uint32>(std::ceil(seconds * 1000)));
#else
  std::timespec span;
  span.tv_sec = static_cast<std::time_t>(seconds);
  span.tv_nsec = static_cast<long>((seconds - static_cast<double>(span.tv_sec)) * 1e9);
  // A signal cuts the sleep short; the caller looks at the clock anyway.
  nanosleep(&span, nullptr);
#endif
}

// ---------------------------------------------------------------------------
// Speaker.

void SdlHost::Tone(double frequency, double seconds) {
  if (!audioTried_) {
    if (seconds == 0) return;  // nothing sounding yet
    audioTried_ = true;
    // The audio device opens with the first tone: a game with the sound
    // switched off never loads the sound system.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      std::fprintf(stderr, "ZORAX: no sound: %s\n", SDL_GetError());
      return;
    }
    speaker_ = std::make_unique<sdl::SpeakerSynth>(48000);
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = AudioCallback;
    want.userdata = speaker_.get();
    audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (audio_ == 0) {
      std::fprintf(stderr, "ZORAX: no sound: %s\n", SDL_GetError());
      speaker_.reset();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return;
    }
    if (have.freq != 48000) *speaker_ = sdl::SpeakerSynth(have.freq);
    SDL_PauseAudioDevice(audio_, 0);
  }
  if (audio_ == 0) return;
  SDL_LockAudioDevice(audio_);
  speaker_->Tone(frequency, seconds);
  SDL_UnlockAudioDevice(audio_);
}

}  // namespace zorax
