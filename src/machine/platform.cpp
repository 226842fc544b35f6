// Attaching a host and resetting every service to its power-on state.
#include "machine/platform.h"

#include "machine/internal.h"

namespace zorax {

namespace {
Host* g_host = nullptr;
InputTap* g_inputTap = nullptr;
}  // namespace

void SetInputTap(InputTap* tap) { g_inputTap = tap; }

InputTap* internal::CurrentInputTap() { return g_inputTap; }

void PlatformInit(Host& host) {
  g_host = &host;
  internal::ResetDisplay();
  internal::ResetKeyboard();
  internal::ResetJoystick();
  internal::ResetSound();
  internal::ResetClock();
  internal::ResetRandom();
  internal::ResetFiles();
}

Host& CurrentHost() {
  // Every service needs a machine; running without one is a fault of the
  // program itself, reported like any illegal call.
  if (g_host == nullptr) throw PlatformError(kIllegalFunctionCall, "no host attached");
  return *g_host;
}

}  // namespace zorax
