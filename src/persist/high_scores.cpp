// ZORAX.SCO: the three high-score tables of sixteen rows, their default
// rows, the file they live in, and the insertion of a finished game's score.
#include "persist/high_scores.h"

#include "machine/platform.h"
#include "persist/file_bracket.h"
#include "persist/settings_file.h"

namespace zorax {

namespace {

constexpr int kTableCount = 3;
constexpr int kRowCount = 16;
constexpr std::size_t kStampLength = 16;
constexpr std::size_t kNameLength = 14;

HighScoresSavedObserver g_savedObserver;

std::string HighScorePath() { return DataDirectory() + "\\ZORAX.SCO"; }

// A fixed-length field: a shorter text is padded with blanks, a longer one
// keeps its first characters.
std::string Fixed(std::string text, std::size_t length) {
  text.resize(length, ' ');
  return text;
}

}  // namespace

std::string TimeStamp() {
  std::string date = CurrentDate();  // MM-DD-YYYY
  std::string time = CurrentTime();  // HH:MM:SS
  return Fixed(date.substr(6, 4) + "-" + date.substr(0, 5) + " " + time.substr(0, 5), kStampLength);
}

void ResetHighScores() {
  for (int t = 0; t < kTableCount; ++t) {
    for (int r = 0; r < kRowCount; ++r) {
      HighScoreEntry& e = run.highScores[t][r];
      e.stamp = "0000-00-00 00:00";
      e.points = static_cast<i16>(159 - 10 * r - t);
      e.name = std::string(kNameLength, '-');
    }
  }
}

void LoadHighScores() {
  std::string path = HighScorePath();
  FileHandle file = 0;
  FileBracket([&] { file = OpenTextFile(path, FileMode::kRead); });
  if (run.lastError != 0) return;

  // A file that ends before everything it announces has been read fails
  // with 62. Tables and rows that have no place here (a game type outside
  // 0..2, rows past the sixteenth) are read all the same, so the rest of the
  // file stays in step, and then dropped.
  int tables = ReadInteger(file);
  for (int i = 0; i < tables; ++i) {
    int type = ReadInteger(file);
    int rows = ReadInteger(file);
    for (int j = 0; j < rows; ++j) {
      std::string stamp = ReadLine(file);
      int points = ReadInteger(file);
      std::string name = ReadLine(file);
      if (type < 0 || type >= kTableCount || j >= kRowCount) continue;
      HighScoreEntry& e = run.highScores[type][j];
      e.stamp = Fixed(stamp, kStampLength);
      e.points = static_cast<i16>(points);
      e.name = Fixed(name, kNameLength);
    }
  }
  CloseFile(file);
}

void SaveHighScores() {
  // Not bracketed: a save that cannot even open its file ends the program.
  // The new file replaces the old one only at CloseFile, so a failure on the
  // way leaves the old file whole.
  FileHandle file = OpenTextFile(HighScorePath(), FileMode::kWrite);
  WriteLine(file, std::to_string(kTableCount));
  for (int t = 0; t < kTableCount; ++t) {
    WriteLine(file, std::to_string(t) + "," + std::to_string(kRowCount));
    for (const HighScoreEntry& e : run.highScores[t]) {
      WriteLine(file, Fixed(e.stamp, kStampLength));
      WriteLine(file, NumberText(static_cast<float>(e.points)) + " ");
      WriteLine(file, Fixed(e.name, kNameLength));
    }
  }
  CloseFile(file);
  if (g_savedObserver) g_savedObserver();
}

void SetHighScoresSavedObserver(HighScoresSavedObserver observer) { g_savedObserver = std::move(observer); }

i16 InsertHighScore(i16 score, GameType type) {
  if (type < 0 || type >= kTableCount) return -1;
  auto& table = run.highScores[type];
  // An equal score does not beat a row: the older row stays above.
  int row = 0;
  while (row < kRowCount && table[row].points >= score) ++row;
  if (row == kRowCount) return -1;
  for (int r = kRowCount - 2; r >= row; --r) table[r + 1] = table[r];
  table[row].stamp = TimeStamp();
  table[row].points = score;
  table[row].name = std::string(kNameLength, ' ');
  return static_cast<i16>(row);
}

}  // namespace zorax
