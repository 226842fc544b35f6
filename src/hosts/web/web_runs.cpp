// The program's half of the page's run store: calls into runs*.js (src/page).
#include "hosts/web/web_runs.h"

#include <emscripten.h>

#include <memory>
#include <string>

#include "recordings/recording.h"

EM_JS(int, zx_recording_wanted, (), { return ZXRuns.enabled ? 1 : 0; });
EM_JS(void, zx_run_started, (double startedAt), { ZXRuns.started(startedAt); });
EM_JS(void, zx_run_bytes, (const void* data, int size), { ZXRuns.bytes(HEAPU8.slice(data, data + size)); });
EM_JS(void, zx_run_summary, (double micros, const char* games, int complete),
      { ZXRuns.summary(micros, UTF8ToString(games), complete != 0); });
EM_JS(int, zx_watch_pending, (), { return ZXRuns.watchPending(); });
EM_JS(int, zx_watch_size, (), { return ZXRuns.pending ? ZXRuns.pending.bytes.length : -1; });
EM_JS(void, zx_watch_take, (void* into, char* label, int labelSize), {
  var p = ZXRuns.pending;
  ZXRuns.pending = null;
  HEAPU8.set(p.bytes, into);
  stringToUTF8(p.label, label, labelSize);
});
EM_JS(int, zx_watch_stop, (), {
  var stop = ZXRuns.stopRequested;
  ZXRuns.stopRequested = false;
  return stop ? 1 : 0;
});
EM_JS(void, zx_watch_state, (int watching), { ZXRuns.watchState(watching != 0); });
EM_JS(void, zx_run_message, (const char* text), { ZXRuns.message(UTF8ToString(text)); });

namespace {
constexpr int kLabelSize = 512;

// A recording the page is about to watch, read through once before anything
// stops for it: one that cannot be watched is refused with the reader's
// reason while the game plays on. One cut off is watched (up to its cut).
struct Check {
  std::string bytes;
  std::unique_ptr<zorax::replay::Reader> reader;
  std::string message;
};
Check check;
}  // namespace

// The page puts the file's bytes here (`size` of them) ...
extern "C" EMSCRIPTEN_KEEPALIVE char* zx_check_buffer(int size) {
  check.reader.reset();
  check.message.clear();
  check.bytes.assign(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  return check.bytes.data();
}

// ... then reads them in slices of at most `steps` steps, handing the page
// back the processor in between: 0 more to read, 1 watchable, -1 refused
// (zx_check_message says why).
extern "C" EMSCRIPTEN_KEEPALIVE int zx_check_more(int steps) {
  using zorax::replay::Reader;
  if (!check.reader) {
    check.reader = std::make_unique<Reader>();
    if (!check.reader->Open(std::move(check.bytes))) {
      check.message = check.reader->message();
      check.reader.reset();
      return -1;
    }
  }
  zorax::replay::Event event;
  for (int i = 0; i < steps; ++i) {
    if (check.reader->Next(event)) continue;
    int result = check.reader->problem() == Reader::Problem::kDamaged ? -1 : 1;
    check.message = result < 0 ? check.reader->message() : "";
    check.reader.reset();
    return result;
  }
  return 0;
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* zx_check_message() { return check.message.c_str(); }

namespace zorax::web {

bool RecordingWanted() { return zx_recording_wanted() != 0; }

void RunStarted(std::int64_t startedAtMillis) { zx_run_started(static_cast<double>(startedAtMillis)); }

void RunBytes(const void* data, std::size_t size) { zx_run_bytes(data, static_cast<int>(size)); }

void RunSummary(std::int64_t micros, const std::string& gamesJson, bool complete) {
  zx_run_summary(static_cast<double>(micros), gamesJson.c_str(), complete ? 1 : 0);
}

bool WatchWanted() {
  // 2: a recording is still being fetched.
  for (int pending = zx_watch_pending(); pending == 2; pending = zx_watch_pending()) emscripten_sleep(50);
  return zx_watch_pending() == 1;
}

bool WatchWaiting() { return zx_watch_pending() == 1; }

bool TakeWatch(std::string& bytes, std::string& label) {
  int size = zx_watch_size();
  if (size < 0) return false;
  bytes.assign(static_cast<std::size_t>(size), '\0');
  char text[kLabelSize] = {};
  zx_watch_take(bytes.data(), text, kLabelSize);
  label = text;
  return true;
}

bool WatchStopRequested() { return zx_watch_stop() != 0; }

void WatchState(bool watching) { zx_watch_state(watching ? 1 : 0); }

void RunMessage(const std::string& text) { zx_run_message(text.c_str()); }

}  // namespace zorax::web
