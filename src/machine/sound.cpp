// The speaker's tone queue: a tone waits for the one before it to finish,
// then starts and returns while it sounds on.
#include "machine/internal.h"
#include "machine/platform.h"

namespace zorax {

namespace {
double g_toneEnd = 0;     // steady time at which the last tone ends
double g_toneLength = 0;  // its length
// A game that fell this far behind its own tones has let the speaker run
// dry: the next tone starts now instead of where the last one ended.
constexpr double kResyncSeconds = 0.02;
constexpr double kMaxToneTicks = 65535;
}  // namespace

void internal::ResetSound() {
  g_toneEnd = 0;
  g_toneLength = 0;
}

void PlayTone(double frequency, double ticks) {
  // The speaker's timer counts at most 65535 ticks (an hour) for one tone; a
  // longer or endless one would hold the game forever.
  if (!(frequency == 0 || (frequency >= 37 && frequency <= 32767)) ||
      !(ticks >= 0 && ticks <= kMaxToneTicks)) {
    throw PlatformError(kIllegalFunctionCall, "tone");
  }
  Host& host = CurrentHost();
  double now = host.SteadySeconds();
  if (ticks == 0) {
    host.Tone(0, 0);
    g_toneEnd = now;
    g_toneLength = 0;
    return;
  }
  // Wait for the tone before this one. A clock that went backwards (or a
  // tone end far ahead of any real tone) must not hold the game forever.
  if (g_toneEnd - now > g_toneLength) g_toneEnd = now;
  while (now < g_toneEnd) {
    host.Sleep(g_toneEnd - now);
    now = host.SteadySeconds();
  }
  double seconds = ticks / kTicksPerSecond;
  host.Tone(frequency, seconds);
  // A tone follows on from the one before it; with nothing sounding (the
  // first tone, or the first after a stop) it starts now.
  double start = (g_toneLength > 0 && now - g_toneEnd <= kResyncSeconds) ? g_toneEnd : now;
  g_toneEnd = start + seconds;
  g_toneLength = seconds;
}

}  // namespace zorax
