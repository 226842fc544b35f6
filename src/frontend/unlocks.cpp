// New ship models earned by progress: one announcement screen for each,
// then the count saved so they stay available in later runs.
#include "frontend/unlocks.h"

#include <algorithm>

#include "core/state.h"
#include "frontend/dialogs.h"
#include "frontend/input.h"
#include "machine/platform.h"
#include "render/screen_mode.h"
#include "render/ship_models.h"

namespace zorax {

void UnlockShips(i16 target) {
  if (target >= 12) target = 11;
  if (target <= settings.unlockedShips) return;

  // Model 0 is always there; an edited file with a negative count still
  // announces only real models.
  int first = std::max<int>(settings.unlockedShips + 1, 1);
  // A colour the pen cannot take shows the ship in white.
  i16 colour = settings.shipColour;
  if (colour < 0 || colour > 15) colour = 15;

  for (int model = first; model <= target; ++model) {
    // A key held from the game must not skip the announcement.
    WaitForRelease();
    do {
      SetColour(15);
      ClearScreen();
      Locate(2, 1);
      PrintCentered("New ship unlocked:");
      Locate(4, 1);
      PrintCentered(run.shipModelNames[model]);
      Locate(run.textRows - 2, 1);
      PrintCentered("Press any key to continue...");
      DrawShipPreview(static_cast<i16>(model), colour, static_cast<i16>(run.screenWidth / 2),
                      static_cast<i16>(run.screenHeight / 2));
      PresentFrame();
    } while (AnyInputPressed() == kFalse);
    WaitForRelease();
  }

  settings.unlockedShips = target;
  SaveSettingsAsking();
}

}  // namespace zorax
