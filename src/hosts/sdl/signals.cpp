// Ctrl+C and SIGTERM in the terminal.
#include "hosts/sdl/signals.h"

#include <csignal>

namespace zorax::sdl {

volatile std::sig_atomic_t g_signal = 0;

namespace {

#ifdef _WIN32
// Windows knows no sigaction; its C library delivers Ctrl+C (SIGINT) and
// SIGTERM through signal().
using SignalHandler = void (*)(int);
SignalHandler g_oldInt = SIG_DFL;
SignalHandler g_oldTerm = SIG_DFL;
#else
struct sigaction g_oldInt {};
struct sigaction g_oldTerm {};
#endif

void OnSignal(int number) {
  // A second signal while the first is still unanswered ends the process the
  // ordinary way.
  if (g_signal != 0) {
    std::signal(number, SIG_DFL);
    std::raise(number);
  }
  g_signal = number;
}

}  // namespace

void InstallSignalHandlers() {
  g_signal = 0;
#ifdef _WIN32
  g_oldInt = std::signal(SIGINT, OnSignal);
  g_oldTerm = std::signal(SIGTERM, OnSignal);
#else
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &g_oldInt);
  sigaction(SIGTERM, &action, &g_oldTerm);
#endif
}

void RestoreSignalHandlers() {
#ifdef _WIN32
  std::signal(SIGINT, g_oldInt == SIG_ERR ? SIG_DFL : g_oldInt);
  std::signal(SIGTERM, g_oldTerm == SIG_ERR ? SIG_DFL : g_oldTerm);
#else
  sigaction(SIGINT, &g_oldInt, nullptr);
  sigaction(SIGTERM, &g_oldTerm, nullptr);
#endif
  g_signal = 0;
}

}  // namespace zorax::sdl
