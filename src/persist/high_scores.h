// ZORAX.SCO: the three high-score tables on disk.
#pragma once

#include <string>

#include "core/state.h"

namespace zorax {

std::string TimeStamp();
void ResetHighScores();
void LoadHighScores();
void SaveHighScores();
void CheckHighScore(i16 score, GameType type);

}  // namespace zorax
