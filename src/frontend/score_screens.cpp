// The game-over screen, and the high-score screen that browses the three
// tables (and resets them) or takes the name for a new row.
#include "frontend/score_screens.h"

#include <algorithm>
#include <cmath>

#include "core/geometry.h"
#include "frontend/dialogs.h"
#include "frontend/input.h"
#include "frontend/unlocks.h"
#include "machine/platform.h"
#include "persist/high_scores.h"
#include "render/screen_mode.h"

namespace zorax {

namespace {

constexpr int kNameLength = 14;

// What a name may hold: the blank to "~" and the printable code page 437
// characters above 127. A control character, a NUL or character 26 in a name
// would break ZORAX.SCO into lines that no longer match its layout, and
// every later start-up would stop on the fatal-error screen.
bool IsNameCharacter(unsigned char c) { return (c >= 32 && c <= 126) || (c >= 128 && c <= 254); }

void DrawGameOver() {
  SetColour(15);
  ClearScreen();
  Locate(run.textRows / 2 - 3, 1);
  PrintCentered("GAME OVER");
  PrintText("", true);
  PrintText("", true);
  PrintCentered("Score:" + NumberText(game.score));
  PrintText("", true);
  if (game.gameType == kDistanceChallenge) {
    PrintCentered("Distance:" + NumberText(Distance(0, 0, world.shipX, world.shipY)));
    PrintText("", true);
  } else if (game.gameType == kStandard) {
    // No line end: the prompt below then starts at the end of this line,
    // does not fit there, and goes one row further down.
    PrintCentered("Level:" + NumberText(game.level));
  }
  Locate(run.textRows - 2);
  PrintCentered("Press any key to continue...");
  PresentFrame();
}

void DrawHighScores(i16 shownType, i16 highlightRow, const std::string& nameText) {
  ClearScreen();
  SetColour(15);
  Locate(2, 1);
  if (highlightRow < 0) {
    PrintCentered("- High Scores -");
    Locate(4, 1);
    PrintCentered("Game type: \x11 " + run.gameTypeNames[shownType] + " \x10");
  } else {
    PrintCentered("You got a high score!");
    int c = (run.textColumns - kNameLength) / 2;
    Locate(4, c - 2);
    PrintText("Name: " + nameText, false);
    // The cursor block blinks once a second.
    double halfSeconds = RoundHalfEven(static_cast<double>(SecondsSinceMidnight()) * 2);
    if (std::fmod(halfSeconds, 2.0) != 0) PrintText("\x16", true);
    int x0 = (c + 3) * run.cellWidth - 3;
    int y0 = 3 * run.cellHeight - 3;
    DrawBox(x0, y0, x0 + 15 * run.cellWidth + 4, y0 + run.cellHeight + 4, 14);
  }
  for (int i = 0; i < 16; ++i) {
    const HighScoreEntry& e = run.highScores[shownType][i];
    SetColour(i == highlightRow ? 14 : 15);
    Locate(i + 6, run.textColumns / 2 - 18);
    PrintText(e.stamp + " " + PadField(NumberText(e.points), 7) + e.name, true);
  }
  Locate(run.textRows - 2, 1);
  if (highlightRow < 0) {
    // The second line does not fit after the first and goes to the next row.
    PrintCentered("Press DEL or JOYSTICK BOTTOM BUTTON");
    PrintCentered("to reset, or any other key to exit.");
  } else {
    PrintCentered("Type your name and press ENTER.");
  }
  PresentFrame();
}

}  // namespace

void EditField(std::string& text, const std::string& key, int maxLength) {
  if (key.empty()) return;
  if (key == keys::kBackspace) {
    if (!text.empty()) text.pop_back();
  } else if (key[0] != '\0') {
    // An extended key (arrows, Del, function keys) is no character at all.
    for (char c : key) {
      if (IsNameCharacter(static_cast<unsigned char>(c))) text += c;
    }
  }
  // Whatever the key, a text longer than the field is then cut.
  if (static_cast<int>(text.size()) > maxLength)
    text.resize(static_cast<std::size_t>(std::max(maxLength, 0)));
}

void GameOverScreen() {
  WaitForRelease();
  game.score = AddI16(game.score, game.pendingPoints);
  game.pendingPoints = 0;
  do {
    DrawGameOver();
  } while (AnyInputPressed() == kFalse);
  WaitForRelease();
  if (game.gameType == kDistanceChallenge) {
    UnlockShips(static_cast<i16>(game.score / 256));
  } else if (game.gameType == kStandard) {
    UnlockShips(static_cast<i16>(game.score / 1024));
  }
  CheckHighScore(game.score, game.gameType);
}

void CheckHighScore(i16 score, GameType type) {
  i16 row = InsertHighScore(score, type);
  if (row >= 0) HighScoreScreen(type, row);
}

void HighScoreScreen(i16 shownType, i16 highlightRow) {
  // Only the three tables exist, and only their sixteen rows.
  shownType = static_cast<i16>(((shownType % 3) + 3) % 3);
  if (highlightRow > 15) highlightRow = -1;
  std::string nameText;
  i16 axisLatch = 0;
  for (;;) {
    DrawHighScores(shownType, highlightRow, nameText);
    std::string k = PollKey();
    if (highlightRow < 0) {
      if (JoystickButton(1) != kFalse) {
        k = " ";
      } else if (JoystickButton(0) != kFalse) {
        k = keys::kDel;
      }
      f32 x = 0, y = 0;
      ReadJoystick(x, y);
      if (LatchedPush(Pushed(x), axisLatch)) k = x > 0 ? "d" : "a";
      if (k.empty()) {
      } else if (k == keys::kDel) {
        if (YesNoDialog("Delete all high-scores?", kFalse) != kFalse) ResetHighScores();
      } else if (k == "a" || k == keys::kLeft) {
        --shownType;
      } else if (k == "d" || k == keys::kRight) {
        ++shownType;
      } else {
        break;
      }
    } else {
      if (k == keys::kEnter) break;
      EditField(nameText, k, kNameLength);
      run.highScores[shownType][highlightRow].name = PadField(nameText, kNameLength);
    }
    if (shownType < 0) shownType += 3;
    if (shownType >= 3) shownType -= 3;
  }
  SaveHighScores();
  WaitForRelease();
}

}  // namespace zorax
