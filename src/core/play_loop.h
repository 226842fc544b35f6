// One game from its first frame to game over or quit, the score and lives,
// and the destroyed-ship and level-complete sequences.
#pragma once

#include "core/state.h"

namespace zorax {

void PlayGame(GameType type);
void NewGame();
void AddPoints(int amount);
void DestroyShip();
void CompleteLevel();
void HoldLevelComplete();
void WaitForPress();

}  // namespace zorax
