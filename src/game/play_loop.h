// One game from its first frame to game over or quit, the score and lives,
// and the destroyed-ship and level-complete sequences.
#pragma once

#include <functional>

#include "core/state.h"

namespace zorax {

void PlayGame(GameType type);
// Makes DestroyShip and CompleteLevel the answers to the world's events (a
// destroyed ship, a reached goal). StartUp calls it.
void InstallPlayEvents();
void NewGame();
void DestroyShip();
void CompleteLevel();
void HoldLevelComplete();
void WaitForPress();

// Called at the end of every frame of play, after the clock and before the
// game-over test: replays record the game through it. Empty by default.
using FrameObserver = std::function<void()>;
void SetFrameObserver(FrameObserver observer);

}  // namespace zorax
