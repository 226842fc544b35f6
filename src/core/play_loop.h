// One game from its first frame to game over or quit, the score and lives,
// and the destroyed-ship and level-complete sequences.
#pragma once

#include <functional>

#include "core/state.h"

namespace zorax {

void PlayGame(GameType type);
void NewGame();
void AddPoints(int amount);
void DestroyShip();
void CompleteLevel();
void HoldLevelComplete();
void WaitForPress();

// Called at the end of every frame of play, after the clock and before the
// game-over test: replays record the game through it. Empty by default.
using FrameObserver = std::function<void()>;
void SetFrameObserver(FrameObserver observer);

}  // namespace zorax
