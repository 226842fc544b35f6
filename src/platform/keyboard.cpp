// The keyboard queue: keystrokes as DOS reads them, 15 waiting at most, and
// which keys are held down where the host knows it.
#include <algorithm>
#include <deque>
#include <vector>

#include "platform/internal.h"
#include "platform/platform.h"

namespace zorax {

namespace {
std::deque<std::string> g_queue;
// Keys held down, and keys whose repeats are no new input (set aside by a
// wait for release until they are pressed afresh). A keyboard has about a
// hundred keys; numbers past that many are not followed.
constexpr std::size_t kMaxKeys = 128;
std::vector<int> g_held;
std::vector<int> g_setAside;

bool Contains(const std::vector<int>& keys, int key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); }

void Remove(std::vector<int>& keys, int key) { keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end()); }

void Add(std::vector<int>& keys, int key) {
  if (!Contains(keys, key) && keys.size() < kMaxKeys) keys.push_back(key);
}
}  // namespace

void internal::ResetKeyboard() {
  g_queue.clear();
  g_held.clear();
  g_setAside.clear();
}

void PushKeystroke(std::string_view keystroke) {
  if (keystroke.empty() || keystroke.size() > 2) return;
  // A full buffer drops the keystroke, as the keyboard's own buffer does.
  if (g_queue.size() >= kKeyboardQueueSize) return;
  g_queue.emplace_back(keystroke);
}

void PushKeystroke(std::string_view keystroke, int key, bool repeat) {
  if (key != 0 && !keystroke.empty() && keystroke.size() <= 2) {
    // A repeat also says the key is down, even when its press came before
    // the host saw the keyboard.
    Add(g_held, key);
    if (!repeat) {
      Remove(g_setAside, key);
    } else if (Contains(g_setAside, key)) {
      return;
    }
  }
  PushKeystroke(keystroke);
}

void ReleaseKey(int key) { Remove(g_held, key); }

void ReleaseAllKeys() { g_held.clear(); }

bool SetAsideHeldKeys() {
  for (int key : g_held) Add(g_setAside, key);
  return !g_held.empty();
}

std::string ExtendedKey(int scanCode) {
  std::string key(2, '\0');
  key[1] = static_cast<char>(scanCode);
  return key;
}

std::string PollKey() {
  CurrentHost().PumpEvents();
  if (g_queue.empty()) {
    internal::YieldBriefly();
    return "";
  }
  std::string key = std::move(g_queue.front());
  g_queue.pop_front();
  return key;
}

}  // namespace zorax
