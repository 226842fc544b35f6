// The browser host. The browser runs one thing at a time: while the game
// runs, nothing else on the page does, so every wait (Sleep) hands control
// back to the browser until the wait is over; keys, gamepads, drawing and
// storing saves happen then. The page's half of the host is src/page/page*.js.
#include "hosts/web/web_host.h"

#include <emscripten.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>

#include "hosts/web/web_picture.h"
#include "hosts/web/web_runs.h"
#include "machine/internal.h"
#include "machine/platform.h"

// ---------------------------------------------------------------------------
// Calls into the page (src/page/page*.js keep the state they work on).

// The picture as RGBA bytes, width * height * 4, of which only the rectangle
// given has changed since the last call (all of it after a change of size).
// The page draws straight from these bytes, also later (a resized window):
// they stay where they are until the next call.
EM_JS(void, zx_present,
      (const void* rgba, int width, int height, int x, int y, int changedWidth, int changedHeight),
      { ZX.present(rgba, width, height, x, y, changedWidth, changedHeight); });

// The next key pressed: its key and code texts into the buffers; returns the
// modifiers (1 Ctrl, 2 Alt, 4 AltGr, 8 the system key) and 16 for a repeat,
// or 32 for a key let go, 64 when the page lost the keyboard; -1 when no key
// is waiting.
EM_JS(int, zx_take_key, (char* key, int keySize, char* code, int codeSize),
      { return ZX.takeKey(key, keySize, code, codeSize); });

// The first gamepad and the touch controls into a PortData.
EM_JS(void, zx_read_port, (void* data), { ZX.readPort(data); });

// The steady clock stands still while the page is hidden (another tab,
// another app, the screen locked): the time the page has spent hidden so far
// is left out of it, so the game goes on as if no time had passed.
EM_JS(double, zx_steady_ms, (), { return performance.now() - ZX.awayMs(); });

// The local clock is the time of day, hidden or not: the dates and times of
// the high-score table and the start times of the runs are the real ones.
EM_JS(double, zx_local_seconds, (), {
  var now = new Date();
  return now.getTime() / 1000 - now.getTimezoneOffset() * 60;
});

// Whether the game stands still now: 1 the page is hidden, 2 the Runs panel
// is open (the game goes on at once when it closes).
EM_JS(int, zx_page_hidden, (), { return ZX.pageHidden(); });

EM_JS(void, zx_tone, (double frequency, double seconds), { ZX.tone(frequency, seconds); });

EM_JS(void, zx_store_files, (), { ZX.storeFiles(); });

// The program has ended: asks the player to click or press a key.
EM_JS(void, zx_show_ended, (), { ZX.showEnded(); });

// With index.html?trace (the tests): the CRC-32 of a picture shown while a
// recording is watched, as the desktop's trace has it.
EM_JS(int, zx_trace_wanted, (), { return new URLSearchParams(location.search).has('trace') ? 1 : 0; });
EM_JS(void, zx_trace_frame, (unsigned crc), {
  if (ZXRuns.frames) ZXRuns.frames.push(('0000000' + (crc >>> 0).toString(16)).slice(-8));
});

// Clicks on the page since the last call.
EM_JS(int, zx_take_clicks, (), { return ZX.takeClicks(); });

// For tests and tools on the page: the text on the screen now.
extern "C" EMSCRIPTEN_KEEPALIVE const char* zx_screen_text() {
  static std::string text;
  text = zorax::TextScreenUtf8();
  return text.c_str();
}

namespace zorax {

namespace {
// What zx_read_port writes (page_keys.js knows this layout).
struct PortData {
  // The first gamepad.
  double axisX;
  double axisY;
  std::int32_t connected;
  std::int32_t standardLayout;
  std::int32_t axisCount;
  std::uint32_t buttons;
  // The touch controls.
  double stickX;
  double stickY;
  std::int32_t touchShown;
  std::int32_t stickHeld;
  // 1 the bottom button, 2 the top button, down now; 4 the bottom button,
  // 8 the top button, pressed since the last reading.
  std::uint32_t touchButtons;
  std::int32_t unused;
};
static_assert(sizeof(PortData) == 64 && offsetof(PortData, stickX) == 32 &&
              offsetof(PortData, touchShown) == 48);

constexpr double kPumpInterval = 0.002;
constexpr int kMaxPictureSide = 4096;
constexpr double kLongestSleep = 3600;
constexpr int kKeyTextSize = 64;
constexpr unsigned kHiddenWait = 250;  // ms between looks at a hidden page
constexpr unsigned kPanelWait = 20;    // ms between looks while the Runs panel is open

// RGBA bytes in memory order, as the canvas takes them.
std::uint32_t CanvasColour(std::uint32_t rgb) {
  std::uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return 0xFF000000u | (b << 16) | (g << 8) | r;
}
}  // namespace

WebHost::WebHost() {
  lastYield_ = PageSeconds();
  traceFrames_ = zx_trace_wanted() != 0;
}

void WebHost::Present(const std::uint8_t* pixels, int width, int height) {
  if (pixels == nullptr || width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) {
    return;
  }
  const std::size_t size = static_cast<std::size_t>(width) * height;
  if (traceFrames_ && watchOnly_) zx_trace_frame(static_cast<unsigned>(crc32(0L, pixels, static_cast<uInt>(size))));
  // Only what changed is converted and drawn; a picture like the one on
  // show is not drawn at all.
  web::Region changed{0, 0, width, height};
  if (width == pictureWidth_ && height == pictureHeight_) {
    changed = web::ChangedRegion(picture_.data(), pixels, width, height);
    if (changed.width == 0) return;
  }
  picture_.assign(pixels, pixels + size);
  pictureWidth_ = width;
  pictureHeight_ = height;
  static const auto palette = [] {
    std::array<std::uint32_t, 256> colours{};
    for (int i = 0; i < 256; ++i) colours[i] = CanvasColour(kEgaPalette[i & 15]);
    return colours;
  }();
  rgba_.resize(size);
  for (int y = changed.y; y < changed.y + changed.height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * width;
    for (std::size_t i = row + changed.x; i < row + changed.x + changed.width; ++i)
      rgba_[i] = palette[pixels[i]];
  }
  zx_present(rgba_.data(), width, height, changed.x, changed.y, changed.width, changed.height);
}

void WebHost::PumpEvents() {
  double now = PageSeconds();
  // Keys only arrive while the browser runs: a loop that polls without ever
  // waiting would never see one, and the page would hang.
  if (now - lastYield_ > kLongestWithoutYield) {
    Sleep(0.001);
    now = PageSeconds();
  }
  if (lastPump_ >= 0 && now - lastPump_ < kPumpInterval) return;
  lastPump_ = now;
  PumpEventsNow();
}

bool WebHost::PumpEventsNow() {
  bool typed = false;
  char key[kKeyTextSize], code[kKeyTextSize];
  if (watchOnly_) {
    // Another recording to watch ends this one too.
    bool stop = web::WatchStopRequested() || web::WatchWaiting();
    for (int modifiers = zx_take_key(key, kKeyTextSize, code, kKeyTextSize); modifiers >= 0;
         modifiers = zx_take_key(key, kKeyTextSize, code, kKeyTextSize)) {
      if ((modifiers & (32 | 64)) == 0 && std::string(code) == "Escape") stop = true;
    }
    if (stop) throw ExitRequest{0};
    return false;
  }
  // The player asked to watch a recording: this session ends for it.
  if (web::WatchWaiting()) throw ExitRequest{0};
  for (int modifiers = zx_take_key(key, kKeyTextSize, code, kKeyTextSize); modifiers >= 0;
       modifiers = zx_take_key(key, kKeyTextSize, code, kKeyTextSize)) {
    if ((modifiers & 64) != 0) {
      ReleaseAllKeys();
      continue;
    }
    if ((modifiers & 32) != 0) {
      ReleaseKey(web::KeyNumber(code));
      continue;
    }
    web::KeyPress press;
    press.key = key;
    press.code = code;
    press.ctrl = (modifiers & 1) != 0;
    press.alt = (modifiers & 2) != 0;
    press.altGraph = (modifiers & 4) != 0;
    press.meta = (modifiers & 8) != 0;
    std::string keystroke = web::KeystrokeForKey(press);
    if (!keystroke.empty()) {
      PushKeystroke(keystroke, web::KeyNumber(code), (modifiers & 16) != 0);
      typed = true;
    }
  }
  PortData data{};
  zx_read_port(&data);
  web::PadReading pad;
  pad.connected = data.connected != 0;
  pad.standardLayout = data.standardLayout != 0;
  pad.axisCount = data.axisCount;
  pad.axisX = data.axisX;
  pad.axisY = data.axisY;
  pad.buttons = data.buttons;
  web::TouchReading touch;
  touch.shown = data.touchShown != 0;
  touch.stickHeld = data.stickHeld != 0;
  touch.stickX = data.stickX;
  touch.stickY = data.stickY;
  touch.bottom = bottomLatch_.Hold((data.touchButtons & 1u) != 0, (data.touchButtons & 4u) != 0,
                                   JoystickButtonReadsDown(0));
  touch.top = topLatch_.Hold((data.touchButtons & 2u) != 0, (data.touchButtons & 8u) != 0,
                             JoystickButtonReadsDown(1));
  SetJoystickState(port_.Read(pad, touch));
  StoreSaves();
  return typed;
}

double WebHost::PageSeconds() { return zx_steady_ms() / 1000.0; }

double WebHost::SteadySeconds() { return PageSeconds() - origin_; }

double WebHost::LocalSeconds() { return zx_local_seconds(); }

void WebHost::Sleep(double seconds) {
  StoreSaves();
  if (!(seconds > 0)) return;
  seconds = std::min(seconds, kLongestSleep);
  // The browser's timers count whole milliseconds (and at least 4 ms once
  // waits follow each other). A wait is rounded up, so that a wait for a
  // moment (the next retrace) ends after it and is not followed by a second
  // one for the last fraction of a millisecond; a wait of no length still
  // hands the processor over.
  emscripten_sleep(static_cast<unsigned>(std::ceil(seconds * 1000.0 - 1e-6)));
  // A hidden page waits, its clocks stopped, until it is shown again (the
  // browser runs a hidden page's timers rarely anyway); so does a page
  // with the Runs panel open, until it is closed.
  if (zx_page_hidden()) {
    if (onStandstill_) onStandstill_();
    while (zx_page_hidden()) {
      StoreSaves();
      emscripten_sleep(zx_page_hidden() == 2 ? kPanelWait : kHiddenWait);
    }
  }
  lastYield_ = PageSeconds();
  yieldFree_ = true;
  // Whatever the browser delivered meanwhile is taken at the next pump.
  lastPump_ = -1;
}

void WebHost::Yield(double seconds) {
  if (yieldFree_) {
    yieldFree_ = false;
    return;
  }
  Sleep(seconds);
}

void WebHost::Tone(double frequency, double seconds) { zx_tone(frequency, seconds); }

void WebHost::StoreSaves() {
  unsigned saves = internal::CompletedSaves();
  if (saves == storedSaves_) return;
  storedSaves_ = saves;
  zx_store_files();
}

void WebHost::WaitToPlayAgain() {
  StoreSaves();
  // Keys and clicks from before the end belonged to the game; the note on
  // the page appears once they are gone, and what comes after it counts.
  // The next run starts with an empty keyboard queue (PlatformInit). A
  // recording to watch ends the wait too.
  try {
    Sleep(0.05);
    PumpEventsNow();
    zx_take_clicks();
    zx_show_ended();
    for (;;) {
      Sleep(0.1);
      bool typed = PumpEventsNow();
      if (zx_take_clicks() > 0 || typed) return;
    }
  } catch (const ExitRequest&) {
  }
}

}  // namespace zorax
