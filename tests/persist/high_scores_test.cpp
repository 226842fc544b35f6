// ZORAX.SCO and the tables: the default file to the byte, a save and load
// that keep every character, files that name more than the tables hold or
// end early, and where a new score goes.
#include "persist/high_scores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "persist/persist_support.h"
#include "support/golden.h"

namespace zorax {
namespace {

using HighScoresTest = PersistTest;
using Tables = std::array<std::array<HighScoreEntry, 16>, 3>;

// Resets the live tables to their defaults and returns a copy. A case can then edit the copy into
// its expectation. Whatever run.highScores held before is lost.
Tables DefaultTables() {
  ResetHighScores();
  return run.highScores;
}

// Checks stamp, points and name separately for all 3 types by 16 rows. Each message names the
// type, row and context, so one wrong row never hides the others.
void ExpectSameTables(const Tables& got, const Tables& want, const std::string& context) {
  for (int t = 0; t < 3; ++t) {
    for (int r = 0; r < 16; ++r) {
      const HighScoreEntry& a = got[t][r];
      const HighScoreEntry& b = want[t][r];
      EXPECT_EQ(a.stamp, b.stamp) << "type " << t << " row " << r << " " << context;
      EXPECT_EQ(a.points, b.points) << "type " << t << " row " << r << " " << context;
      EXPECT_EQ(a.name, b.name) << "type " << t << " row " << r << " " << context;
    }
  }
}

// A name as the table keeps it: blank-padded to its field.
std::string Padded(std::string text, std::size_t width) {
  // Pads with blanks up to width but never cuts. "R3" at width 14 becomes "R3" and 12 blanks,
  // while a 20-character text stays 20 characters long.
  text.resize(std::max(text.size(), width), ' ');
  return text;
}

std::string Row(const std::string& stamp, const std::string& points, const std::string& name) {
  return stamp + "\r\n" + points + "\r\n" + name + "\r\n";
}

TEST_F(HighScoresTest, TheDefaultRowsSaveAsThe148LineFileOf1956Bytes) {
  const Tables& t = run.highScores;
  EXPECT_EQ(t[0][0].points, 159);
  EXPECT_EQ(t[0][15].points, 9);
  EXPECT_EQ(t[1][0].points, 158);
  EXPECT_EQ(t[2][15].points, 7);
  EXPECT_EQ(t[2][3].stamp, "0000-00-00 00:00");
  EXPECT_EQ(t[2][3].name, "--------------");

  // The 148 lines are the table count, one "type,rows" header for each of the 3 tables, and 3
  // lines for each of the 48 rows: 1 + 3 + 144. Every line ends in CR LF, the last one included.
  SaveHighScores();
  std::string bytes = ReadHostFile(ScoPath());
  EXPECT_EQ(bytes.size(), 1956u);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 148);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\r'), 148);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  const std::string start = "3\r\n0,16\r\n" + Row("0000-00-00 00:00", " 159 ", "--------------");
  EXPECT_EQ(bytes.substr(0, start.size()), start);
  // Table 0's last row is followed at once by table 1's header, so the tables follow one another
  // with nothing between them.
  EXPECT_NE(bytes.find(Row("0000-00-00 00:00", " 9 ", "--------------") + "1,16\r\n"), std::string::npos);
  ExpectMatchesGoldenText("persist/default_high_scores", bytes);
}

TEST_F(HighScoresTest, ASaveAndALoadKeepEveryRowTrailingBlanksIncluded) {
  Tables changed = DefaultTables();
  // These rows reach both ends of the 16-bit points range, blanks at either end of a name, bytes
  // above 127 and a name of blanks only. Each must come back unchanged.
  changed[0][0] = {"2026-06-15 12:34", 32767, "ACE           "};
  changed[0][15] = {"1999-12-31 23:59", -32768, "  lead blanks "};
  changed[1][7] = {"2001-01-01 00:00", 0, "\x80\x81\xE1 ~!@#$%^&*("};
  changed[2][4] = {"2026-06-15 12:35", -1, "              "};
  run.highScores = changed;
  SaveHighScores();
  // Resetting between the save and the load makes the compared rows come from the file, not from
  // memory.
  ResetHighScores();
  LoadHighScores();
  ExpectSameTables(run.highScores, changed, "after the round trip");
}

// Each case names a file and only the rows it should change; every other row must keep its
// default.
struct LoadCase {
  const char* what;
  std::string file;
  // The rows that change: type, row, and the row as it should read.
  std::vector<std::tuple<int, int, HighScoreEntry>> changes;
};

TEST_F(HighScoresTest, LoaderPutsWhatTheFileNamesIntoTheTablesAndDropsWhatHasNoPlace) {
  const std::string a = Row("2026-01-02 03:04", " 500 ", "FIRST         ");
  const std::string b = Row("2026-01-02 03:05", " 400 ", "SECOND        ");
  const std::string c = Row("2026-01-02 03:06", " 300 ", "THIRD         ");
  const HighScoreEntry ea{"2026-01-02 03:04", 500, "FIRST         "};
  const HighScoreEntry eb{"2026-01-02 03:05", 400, "SECOND        "};
  const HighScoreEntry ec{"2026-01-02 03:06", 300, "THIRD         "};
  // These are eighteen rows for one table, with points 1000 down to 983 and unpadded names R0 to
  // R17. Only the first 16 fit, so table 1 should hold R0 to R15 padded to 14 characters.
  std::string eighteen;
  for (int j = 0; j < 18; ++j)
    eighteen += Row("2026-01-01 00:00", std::to_string(1000 - j), "R" + std::to_string(j));
  std::vector<std::tuple<int, int, HighScoreEntry>> sixteen;
  for (int j = 0; j < 16; ++j) {
    sixteen.push_back(
        {1, j, {"2026-01-01 00:00", static_cast<i16>(1000 - j), Padded("R" + std::to_string(j), 14)}});
  }
  // The file goes on past the dropped rows to name row 0 of table 0. This row shows the two extra
  // rows were read past and the rest of the file still loaded.
  sixteen.push_back({0, 0, ec});

  const LoadCase cases[] = {
      {"one table, Distance Challenge rows 0 to 2",
       "1\r\n2,3\r\n" + a + b + c,
       {{2, 0, ea}, {2, 1, eb}, {2, 2, ec}}},
      {"a long stamp keeps 16 characters, a short name is padded",
       "1\r\n0,1\r\n" + Row("2026-01-02 03:04:59 and more", "77", "Bo"),
       {{0, 0, {"2026-01-02 03:04", 77, "Bo            "}}}},
      {"a long name keeps 14 characters",
       "1\r\n1,1\r\n" + Row("", "-5", "A name far too long"),
       {{1, 0, {"                ", -5, "A name far too"}}}},
      {"a game type outside 0..2 is read and dropped", "2\r\n5,2\r\n" + a + b + "0,1\r\n" + c, {{0, 0, ec}}},
      {"a negative game type too", "2\r\n-1,1\r\n" + a + "2,1\r\n" + c, {{2, 0, ec}}},
      {"rows past the sixteenth are read and dropped", "2\r\n1,18\r\n" + eighteen + "0,1\r\n" + c, sixteen},
      {"a negative table count reads nothing", "-1\r\n0,1\r\n" + a, {}},
      {"a negative row count reads no row", "2\r\n0,-3\r\n2,1\r\n" + a, {{2, 0, ea}}},
      {"no table at all", "0\r\n", {}},
  };
  // Each case starts from the defaults, writes its file, resets and loads. A row the file does not
  // name must still read as its default.
  for (const LoadCase& lc : cases) {
    Tables want = DefaultTables();
    for (const auto& [type, row, entry] : lc.changes) want[type][row] = entry;
    WriteHostFile(ScoPath(), lc.file);
    ResetHighScores();
    LoadHighScores();
    ExpectSameTables(run.highScores, want, lc.what);
  }
}

// At start-up such a file ends the program on the fatal-error screen
// (tests/game/startup_test.cpp).
TEST_F(HighScoresTest, AFileThatEndsEarlyFailsWith62) {
  const std::string row = Row("2026-01-02 03:04", " 500 ", "FIRST");
  // Each file stops short of what it promises. There is no table count, a count with no header,
  // two rows promised and one given, a row missing its name line, and a name holding character 26
  // that hides the second row.
  const std::string cases[] = {
      "",
      "3\r\n",
      "1\r\n0,2\r\n" + row,
      "1\r\n0,1\r\n2026-01-02 03:04\r\n 500 \r\n",
      // Character 26 in a name ends the file there.
      "1\r\n0,2\r\n" + Row("2026-01-02 03:04", " 500 ", "BAD\x1AME") + row,
  };
  for (const std::string& file : cases) {
    WriteHostFile(ScoPath(), file);
    // PrintToString shows the file with its control characters escaped, so the failing case can be
    // told apart.
    EXPECT_EQ(ErrorOf([] { LoadHighScores(); }), kInputPastEnd) << testing::PrintToString(file);
  }
}

TEST_F(HighScoresTest, ASaveThatCannotOpenOrFillsTheDiskFailsAndKeepsTheOldFile) {
  const std::string old = "3\r\nold table\r\n";
  WriteHostFile(ScoPath(), old);
  int error = 0;
  {
    // A cap of 1000 bytes is below the 1956 of the default save, so the save's writes fail. The
    // block lifts the cap before any file is read back.
    DiskFullAfter full(1000);
    error = ErrorOf([] { SaveHighScores(); });
  }
  EXPECT_EQ(error, kDiskFull);
  EXPECT_EQ(ReadHostFile(ScoPath()), old);
  // The data folder holds one entry, the old file, with nothing half-written beside it.
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(dataDir), std::filesystem::directory_iterator()), 1);

  // The open is not bracketed: a folder that does not exist is an error.
  ScopedEnv missing("ZORAX_DIR", dataDir + "/no such folder");
  EXPECT_EQ(ErrorOf([] { SaveHighScores(); }), kPathNotFound);
}

// In a folder others may write in, a link at the file's name may have been
// put there by anyone: the load passes over it and the save fails with 70
// (the error screen), leaving the link and the file it names as they are.
TEST_F(HighScoresTest, ALinkInAFolderOthersMayWriteInIsRefusedAs70) {
  const std::string elsewhere = rootDir + "/elsewhere";
  std::filesystem::create_directories(elsewhere);
  const std::string precious = "1\r\n0,1\r\necho owned\r\n 999 \r\nX\r\n";
  WriteHostFile(elsewhere + "/precious", precious);
  // perms::all gives everyone read, write and search on the data folder (0777); this is the case
  // where the link is refused.
  std::filesystem::permissions(dataDir, std::filesystem::perms::all);
  std::filesystem::create_symlink(elsewhere + "/precious", ScoPath());
  // The load does not throw here. It records 70 in run.lastError and leaves the tables at their
  // defaults.
  LoadHighScores();
  EXPECT_EQ(run.lastError, kPermissionDenied);
  EXPECT_EQ(run.highScores[0][0].points, 159) << "nothing was read through the link";
  EXPECT_EQ(ErrorOf([] { SaveHighScores(); }), kPermissionDenied);
  EXPECT_EQ(ReadHostFile(elsewhere + "/precious"), precious);
  EXPECT_EQ(std::filesystem::read_symlink(ScoPath()), elsewhere + "/precious");
}

// The first two saves capture the default file and the one with a changed name; the file is then
// put back to the defaults.
TEST_F(HighScoresTest, AProgramKilledWhileSavingLeavesAWholeOldOrNewFile) {
  SaveHighScores();
  const std::string defaults = ReadHostFile(ScoPath());
  run.highScores[1][3].name = "CHANGED       ";
  SaveHighScores();
  const std::string other = ReadHostFile(ScoPath());
  WriteHostFile(ScoPath(), defaults);
  bool sawOther = false;
  KillWhileSaving(
      [](int round) {
        ResetHighScores();
        // Even rounds save the changed name and odd rounds the defaults. The file keeps flipping
        // between two known contents, so any other bytes would be a torn save.
        if (round % 2 == 0) run.highScores[1][3].name = "CHANGED       ";
        SaveHighScores();
      },
      ScoPath(), 20,
      [&](const std::string& bytes) {
        EXPECT_TRUE(bytes == defaults || bytes == other) << bytes.size() << " bytes";
        sawOther = sawOther || bytes == other;
      });
  // Without this, a child that never landed a save would pass every check.
  EXPECT_TRUE(sawOther) << "no save landed";
}

// The high-score screen that then takes the name is the score screens'
// (CheckHighScore, tests/frontend/score_screens_test.cpp).
TEST_F(HighScoresTest, AScoreGoesBelowEveryRowItDoesNotBeat) {
  struct Case {
    GameType type;
    i16 score;
    int row;  // -1: does not enter
  } cases[] = {
      {kStandard, 129, 4},                           // equal to row 3
      {kStandard, 130, 3},      {kStandard, 9, -1},  // equal to row 15
      {kStandard, 10, 15},      {kStandard, 160, 0},      {kStandard, -5, -1},
      {kTargetPractice, 8, -1}, {kTargetPractice, 9, 15}, {kDistanceChallenge, 32767, 0},
  };
  // A fixed clock makes each new row's stamp known; the seconds are dropped, giving "2026-03-07
  // 09:05".
  host.SetLocalTime(2026, 3, 7, 9, 5, 42);
  for (const Case& c : cases) {
    Tables before = DefaultTables();
    // Removing the file first lets the last check show that inserting writes nothing.
    std::filesystem::remove(ScoPath());
    i16 row = InsertHighScore(c.score, c.type);

    Tables want = before;
    if (c.row >= 0) {
      auto& table = want[c.type];
      // Rows from the new one's place downward shift by one, and row 15 falls off. For example,
      // 129, equal to row 3, goes in at row 4, and old rows 4 to 14 move to 5 to 15.
      for (int r = 15; r > c.row; --r) table[r] = table[r - 1];
      // The new row gets the stamp and 14 blanks as its name.
      table[c.row] = {"2026-03-07 09:05", c.score, std::string(14, ' ')};
    }
    std::string context = "score " + std::to_string(c.score) + " in type " + std::to_string(c.type);
    EXPECT_EQ(row, c.row) << context;
    ExpectSameTables(run.highScores, want, context);
    // The file is written when the name has been typed, not here.
    EXPECT_FALSE(HostFileExists(ScoPath())) << context;
  }
}

TEST_F(HighScoresTest, TimeStampIsYearMonthDayHourMinute) {
  host.SetLocalTime(2026, 3, 7, 9, 5, 42);
  EXPECT_EQ(TimeStamp(), "2026-03-07 09:05");
  // Half a second before midnight still stamps 23:59, because the seconds never carry into the
  // minute.
  host.SetLocalTime(1999, 12, 31, 23, 59, 59.5);
  EXPECT_EQ(TimeStamp(), "1999-12-31 23:59");
}

}  // namespace
}  // namespace zorax
