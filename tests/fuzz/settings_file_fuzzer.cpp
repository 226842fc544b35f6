// Any bytes as ZORAX.CFG, read by a whole program start: it starts with the
// file's settings (defaults where the file says nothing), or ends on the
// fatal-error screen with a listed error number. What loaded saves and loads
// back the same.
#include <cstddef>
#include <cstdint>

#include "core/state.h"
#include "fuzz/fuzz_support.h"
#include "persist/settings_file.h"

using namespace zorax;

namespace {

bool IsFlag(i16 v) { return v == kTrue || v == kFalse; }

bool SameSettings(const Settings& a, const Settings& b) {
  return a.soundEnabled == b.soundEnabled && a.screenModeIndex == b.screenModeIndex &&
         a.incrementalThrottle == b.incrementalThrottle && a.shipModel == b.shipModel &&
         a.shipColour == b.shipColour && a.unlockedShips == b.unlockedShips &&
         a.invertXAxis == b.invertXAxis && a.invertYAxis == b.invertYAxis &&
         a.swapJoyButtons == b.swapJoyButtons && a.deadzonePercent == b.deadzonePercent &&
         a.backgroundStars == b.backgroundStars;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!fuzz::StartsWithOnly("ZORAX.CFG", data, size)) return 0;

  // Whatever the file held, the program runs with values it can use.
  fuzz::Require(IsFlag(settings.soundEnabled) && IsFlag(settings.incrementalThrottle) &&
                    IsFlag(settings.invertXAxis) && IsFlag(settings.invertYAxis) &&
                    IsFlag(settings.swapJoyButtons) && IsFlag(settings.backgroundStars),
                "a flag that is neither on nor off");
  fuzz::Require(settings.screenModeIndex >= 0 && settings.screenModeIndex <= 1, "no such screen mode");
  fuzz::Require(settings.shipColour >= 0 && settings.shipColour <= 15, "no such colour");
  fuzz::Require(settings.unlockedShips >= 0 && settings.unlockedShips <= 11, "unlock count out of range");
  fuzz::Require(settings.deadzonePercent >= 0 && settings.deadzonePercent <= 100, "dead zone out of range");

  // What was loaded survives a save and a load.
  const Settings loaded = settings;
  SaveSettings();
  settings = Settings{};
  LoadSettings();
  fuzz::Require(run.lastError == 0 && SameSettings(settings, loaded), "a saved record loads differently");
  return 0;
}
