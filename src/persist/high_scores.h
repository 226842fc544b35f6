// ZORAX.SCO: the three high-score tables on disk.
#pragma once

#include <functional>
#include <string>

#include "core/state.h"

namespace zorax {

std::string TimeStamp();
void ResetHighScores();
void LoadHighScores();
void SaveHighScores();
// Called after each save of the tables has succeeded: replays learn there
// that a name typed into a table is settled. Empty by default.
using HighScoresSavedObserver = std::function<void()>;
void SetHighScoresSavedObserver(HighScoresSavedObserver observer);
// Puts a finished game's score into its table below every row it does not
// beat, with the time stamp and a blank name, and returns the row, or -1
// when the score does not qualify. CheckHighScore (the game-over screen)
// then takes the name.
i16 InsertHighScore(i16 score, GameType type);

}  // namespace zorax
