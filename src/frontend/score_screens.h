// The game-over screen and the high-score screen (browsing and naming).
#pragma once

#include <string>

#include "core/state.h"

namespace zorax {

void GameOverScreen();
void HighScoreScreen(i16 shownType, i16 highlightRow);
// Inserts a qualifying score (InsertHighScore) and runs the high-score
// screen for its name; a score that does not qualify shows nothing.
void CheckHighScore(i16 score, GameType type);
void EditField(std::string& text, const std::string& key, int maxLength);

}  // namespace zorax
