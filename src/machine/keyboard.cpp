// The keyboard queue: keystrokes as DOS reads them, 15 waiting at most, and
// which keys are held down where the host knows it.
#include <algorithm>
#include <deque>
#include <vector>

#include "machine/internal.h"
#include "machine/platform.h"
#include "machine/rules.h"

namespace zorax {

namespace {
std::deque<std::string> g_queue;

// Keys held down, and keys whose repeats are no new input (set aside by a
// wait for release until they are pressed afresh). A keyboard has about a
// hundred keys; numbers past that many are not followed.
constexpr std::size_t kMaxKeys = 128;
// A key held down: heard from (a keystroke or a repeat) since the last look
// of a wait for release, and when it was last heard from at such a look (-1
// before the first). The first release's rules look at these (below).
struct HeldKey {
  int key = 0;
  bool heard = true;
  double lastHeard = -1;
};
std::vector<HeldKey> g_held;
std::vector<int> g_setAside;
// Under the first release's rules a key silent (no repeat) for this long at
// the looks of a wait for release was let go where the host could not see
// it; until then the wait waits for it.
constexpr double kHeldKeySilence = 2.0;

bool Contains(const std::vector<int>& keys, int key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

HeldKey* FindHeld(int key) {
  for (HeldKey& h : g_held) {
    if (h.key == key) return &h;
  }
  return nullptr;
}

}  // namespace

void internal::ResetKeyboard() {
  g_queue.clear();
  g_held.clear();
  g_setAside.clear();
}

namespace {
void Enqueue(std::string_view keystroke) {
  // A full buffer drops the keystroke, as the keyboard's own buffer does.
  if (g_queue.size() >= kKeyboardQueueSize) return;
  g_queue.emplace_back(keystroke);
}
}  // namespace

void PushKeystroke(std::string_view keystroke) {
  if (keystroke.empty() || keystroke.size() > 2) return;
  if (InputTap* tap = internal::CurrentInputTap()) tap->Keystroke(keystroke, 0, false);
  Enqueue(keystroke);
}

void PushKeystroke(std::string_view keystroke, int key, bool repeat) {
  if (keystroke.empty() || keystroke.size() > 2) return;
  if (key == 0) repeat = false;
  if (InputTap* tap = internal::CurrentInputTap()) tap->Keystroke(keystroke, key, repeat);
  if (key != 0) {
    // A repeat also says the key is down, even when its press came before
    // the host saw the keyboard.
    if (HeldKey* h = FindHeld(key)) {
      h->heard = true;
    } else if (g_held.size() < kMaxKeys) {
      g_held.push_back(HeldKey{key});
    }
    if (!repeat) {
      g_setAside.erase(std::remove(g_setAside.begin(), g_setAside.end(), key), g_setAside.end());
    } else if (Contains(g_setAside, key)) {
      return;
    }
  }
  Enqueue(keystroke);
}

void ReleaseKey(int key) {
  if (key == 0) return;
  if (InputTap* tap = internal::CurrentInputTap()) tap->Release(key);
  g_held.erase(std::remove_if(g_held.begin(), g_held.end(), [key](const HeldKey& h) { return h.key == key; }),
               g_held.end());
}

void ReleaseAllKeys() {
  if (InputTap* tap = internal::CurrentInputTap()) tap->Release(0);
  g_held.clear();
}

bool SetAsideHeldKeys() {
  if (RulesRevision() == 1 && !g_held.empty()) {
    // The first release read the clock at each look while a key was held,
    // and forgot a key that had been silent for kHeldKeySilence.
    double now = CurrentHost().SteadySeconds();
    g_held.erase(std::remove_if(g_held.begin(), g_held.end(),
                                [now](HeldKey& h) {
                                  if (h.heard || h.lastHeard < 0) {
                                    h.heard = false;
                                    h.lastHeard = now;
                                  }
                                  return now - h.lastHeard > kHeldKeySilence;
                                }),
                 g_held.end());
  }
  // A key whose key-up went where the host could not see it (another
  // window) stays set aside until pressed again; since the second revision
  // it never holds up a wait.
  for (const HeldKey& h : g_held) {
    if (!Contains(g_setAside, h.key) && g_setAside.size() < kMaxKeys) g_setAside.push_back(h.key);
  }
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
