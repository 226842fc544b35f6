// What the platform's own files share with each other; not for the game.
#pragma once

#include <cstdint>
#include <string>

#include "machine/host.h"
#include "machine/platform.h"

namespace zorax::internal {

// Power-on states, called by PlatformInit in this order.
void ResetDisplay();
void ResetKeyboard();
void ResetJoystick();
void ResetSound();
void ResetClock();
void ResetRandom();

// Hands the visible page to the host. The display changes at most once per
// vertical retrace (60 times a second): a second present within 1/60 s of
// the last one waits for the next retrace first.
void PresentVisiblePage();
inline constexpr double kRetraceSeconds = 1.0 / 60.0;

// The input tap set by SetInputTap, nullptr when none.
InputTap* CurrentInputTap();

// Gives the processor away briefly inside a busy wait that found nothing new.
void YieldBriefly();
inline constexpr double kYieldSeconds = 0.0005;

}  // namespace zorax::internal
