// The pause menu over a frozen game.
#pragma once

namespace zorax {

void PauseMenu();

}  // namespace zorax
