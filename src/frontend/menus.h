// Title, main menu and exit screens.
#pragma once

#include <optional>

#include "core/state.h"

namespace zorax {

void TitleScreen();

// Where the main menu stands between two visits: the row selected, the
// stick's latch and the title's opening.
struct MainMenuState {
  i16 selection = 0;
  i16 navLatch = kFalse;
  i16 revealStep = 0;
};

// Runs the main menu from `menu` until the player leaves it (no value) or
// chooses one of the three games (its type). The caller plays that game and
// then calls again with the same `menu`: the selection is kept and the title
// opens once more. Every other row (help, settings, high scores, licence)
// runs its screen from here and comes back.
std::optional<GameType> MainMenu(MainMenuState& menu);

void ExitScreen();

}  // namespace zorax
