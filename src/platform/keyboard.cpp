// The keyboard queue: keystrokes as DOS reads them, 15 waiting at most.
#include <deque>

#include "platform/internal.h"
#include "platform/platform.h"

namespace zorax {

namespace {
std::deque<std::string> g_queue;
}  // namespace

void internal::ResetKeyboard() { g_queue.clear(); }

void PushKeystroke(std::string_view keystroke) {
  if (keystroke.empty() || keystroke.size() > 2) return;
  if (InputTap* tap = internal::CurrentInputTap()) tap->Keystroke(keystroke);
  // A full buffer drops the keystroke, as the keyboard's own buffer does.
  if (g_queue.size() >= kKeyboardQueueSize) return;
  g_queue.emplace_back(keystroke);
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
