// The game-over screen and the high-score screen: what each shows and where,
// browsing the tables by key and joystick, typing a name (printable
// characters only), and the file written every time the screen is left.
#include "frontend/score_screens.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "frontend/frontend_fixture.h"
#include "frontend/input.h"
#include "persist/high_scores.h"
#include "persist/persist_support.h"
#include "render/screen_mode.h"
#include "support/golden.h"

namespace zorax {
namespace {

// The screens need what start-up gives them below the game: the tables, the
// display mode and the files read.
class ScoreScreensTest : public PersistTest {
 protected:
  void Start() override { StartScreens(); }
};

// Row `row` (1-based) of a screen's text.
std::string TextRow(const std::string& text, int row) {
  std::istringstream in(text);
  std::string line;
  for (int r = 1; std::getline(in, line); ++r) {
    if (r == row) return line;
  }
  return "";
}

std::string Trimmed(const std::string& line) {
  std::size_t start = line.find_first_not_of(' ');
  return start == std::string::npos ? "" : line.substr(start);
}

TEST(EditFieldTest, KeepsPrintableCharactersUpToTheLengthAndErasesWithBackspace) {
  struct Case {
    std::string before;
    std::string key;
    std::string after;
  } cases[] = {
      {"", "", ""},
      {"AB", "C", "ABC"},
      {"AB", " ", "AB "},
      {"AB", "~", "AB~"},
      {"AB", "\x80", "AB\x80"},  // code page 437 letters above 127 are characters
      {"AB", "\xFE", "AB\xFE"},
      {"AB", "\b", "A"},
      {"", "\b", ""},
      {"ABCDEFGHIJKLMN", "O", "ABCDEFGHIJKLMN"},
      {"ABCDEFGHIJKLMN", "\b", "ABCDEFGHIJKLM"},
      // Nothing that is not a character: control keys, NUL, character 26,
      // CR, LF, DEL, the last code, and extended keys whole.
      {"AB", "\x01", "AB"},
      {"AB", "\x1A", "AB"},
      {"AB", "\x1B", "AB"},
      {"AB", "\r", "AB"},
      {"AB", "\n", "AB"},
      {"AB", "\x7F", "AB"},
      {"AB", "\xFF", "AB"},
      {"AB", std::string(1, '\0'), "AB"},
      {"AB", keys::kLeft, "AB"},
      {"AB", keys::kDel, "AB"},
      {"AB", keys::kF1, "AB"},
      // A text already longer than the field is cut after any key, one that
      // adds nothing and Backspace included.
      {"ABCDEFGHIJKLMNOPQ", "\b", "ABCDEFGHIJKLMN"},
      {"ABCDEFGHIJKLMNOPQ", keys::kLeft, "ABCDEFGHIJKLMN"},
      {"ABCDEFGHIJKLMNOPQ", "\x01", "ABCDEFGHIJKLMN"},
      {"ABCDEFGHIJKLMNOPQ", "R", "ABCDEFGHIJKLMN"},
  };
  for (const Case& c : cases) {
    std::string text = c.before;
    EditField(text, c.key, 14);
    EXPECT_EQ(text, c.after) << testing::PrintToString(c.before) << " + " << testing::PrintToString(c.key);
  }
}

TEST_F(ScoreScreensTest, NamingTakesTheTypedNameAndWritesItOnEnter) {
  struct Case {
    std::vector<std::string> keys;  // Enter follows
    std::string name;
  } cases[] = {
      {{}, ""},
      {{"A", "C", "E"}, "ACE"},
      // "a" and "d" go into the name; they change the table only while
      // browsing.
      {{"a", "d", keys::kLeft, keys::kRight}, "ad"},
      {{"\b", "x", "y", "\b"}, "x"},
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "1", "2", "3", "4", "5", "6"}, "12345678901234"},
      {{"Z", "\x01", std::string(1, '\0'), "\x1A", "\n", "\x7F", "\x1B", "\t", keys::kDel, "q"}, "Zq"},
  };
  for (const Case& c : cases) {
    ResetHighScores();
    // As a new row stands when naming begins.
    run.highScores[kTargetPractice][2].name = std::string(14, ' ');
    std::filesystem::remove(ScoPath());
    for (const std::string& k : c.keys) host.Key(k);
    host.Key("\r");
    HighScoreScreen(kTargetPractice, 2);

    std::string context = "name " + testing::PrintToString(c.name);
    std::string padded = PadField(c.name, 14);
    EXPECT_EQ(run.highScores[kTargetPractice][2].name, padded) << context;
    ASSERT_TRUE(HostFileExists(ScoPath())) << context;
    ResetHighScores();
    LoadHighScores();
    EXPECT_EQ(run.highScores[kTargetPractice][2].name, padded) << context << ", read back";
    EXPECT_EQ(run.highScores[kTargetPractice][3].name, "--------------") << context;
  }
  EXPECT_EQ(host.pendingSteps(), 0u);
}

// The table names the browse screen showed, one entry per change.
std::vector<std::string> ShownTypes(const std::vector<PersistTest::Screen>& screens) {
  std::vector<std::string> names;
  for (const auto& s : screens) {
    std::string line = TextRow(s.text, 4);
    std::size_t at = line.find("Game type: ");
    if (at == std::string::npos) continue;
    std::string name = line.substr(at + 11);
    if (names.empty() || names.back() != name) names.push_back(name);
  }
  return names;
}

const std::string kStandardLine = "◄ Standard ►";
const std::string kTargetLine = "◄ Target Practice ►";
const std::string kDistanceLine = "◄ Distance Challenge ►";

TEST_F(ScoreScreensTest, BrowsingChangesTablesWithArrowsAndLettersAndWrapsAround) {
  host.Key(keys::kLeft).Key("d").Key(keys::kRight).Key(keys::kRight).Key("d").Key("a").Key(keys::kEsc);
  HighScoreScreen(kStandard, -1);
  std::vector<std::string> want = {kStandardLine, kDistanceLine, kStandardLine, kTargetLine,
                                   kDistanceLine, kStandardLine, kDistanceLine};
  EXPECT_EQ(ShownTypes(screens), want);
  // Each table shows its own rows.
  const Screen* distance = Showing(kDistanceLine);
  ASSERT_NE(distance, nullptr);
  EXPECT_EQ(TextRow(distance->text, 6), " 0000-00-00 00:00  157   --------------");
  EXPECT_EQ(TextRow(distance->text, 21), " 0000-00-00 00:00  7     --------------");
}

TEST_F(ScoreScreensTest, AJoystickPushChangesTheTableOnceUntilItComesBack) {
  host.SetJoystick(128, 128)
      .SetJoystick(255, 128)  // right, held for a while
      .AfterPresents(10)
      .SetJoystick(200, 128)  // still beyond half way
      .AfterPresents(10)
      .SetJoystick(180, 128)  // within half way: the latch opens
      .SetJoystick(0, 128)    // left
      .AfterPresents(10)
      .SetJoystick(128, 128)
      .SetJoystick(0, 128)
      .SetJoystick(128, 60)  // the Y axis changes nothing
      .AfterPresents(5)
      .SetJoystick(128, 128, false, true)  // the top button leaves
      .AfterSeconds(1)
      .SetJoystick(128, 128);
  HighScoreScreen(kStandard, -1);
  std::vector<std::string> want = {kStandardLine, kTargetLine, kStandardLine, kDistanceLine};
  EXPECT_EQ(ShownTypes(screens), want);
  EXPECT_TRUE(HostFileExists(ScoPath()));
}

TEST_F(ScoreScreensTest, AnyOtherKeyLeavesAndTheFileIsWrittenEvenWithoutAChange) {
  SaveHighScores();
  const std::string defaults = ReadHostFile(ScoPath());
  const std::string leaving[] = {keys::kEsc, keys::kEnter, " ", keys::kUp, keys::kDown, "q", "w", "A", "D"};
  for (const std::string& k : leaving) {
    std::filesystem::remove(ScoPath());
    screens.clear();
    host.Key(k);
    HighScoreScreen(kStandard, -1);
    EXPECT_EQ(ReadHostFile(ScoPath()), defaults) << testing::PrintToString(k);
    EXPECT_EQ(ShownTypes(screens), std::vector<std::string>{kStandardLine}) << testing::PrintToString(k);
  }
}

TEST_F(ScoreScreensTest, DelAndTheBottomButtonAskBeforeResettingTheTables) {
  run.highScores[kStandard][0] = {"2026-06-15 12:34", 1234, "ACE           "};
  const std::string question = "Delete all high-scores?";
  host.Key(keys::kDel)
      .Key("n")  // No keeps the tables
      .Key(keys::kDel)
      .Key(keys::kEsc)                     // Esc answers the default, No
      .SetJoystick(128, 128, true, false)  // the bottom button is Del
      .AfterSeconds(0.2)
      .SetJoystick(128, 128)
      .Key("y")
      .Key(keys::kEsc);
  HighScoreScreen(kStandard, -1);
  EXPECT_EQ(host.pendingSteps(), 0u);

  // Browse, question, browse, question, browse, question, browse.
  std::vector<bool> asked;
  std::vector<bool> withAce;
  for (const Screen& s : screens) {
    asked.push_back(s.text.find(question) != std::string::npos);
    withAce.push_back(s.text.find("ACE") != std::string::npos);
  }
  EXPECT_EQ(asked, (std::vector<bool>{false, true, false, true, false, true, false}));
  EXPECT_EQ(withAce, (std::vector<bool>{true, false, true, false, true, false, false}));
  // The reset reached the file when the screen was left.
  EXPECT_EQ(run.highScores[kStandard][0].name, "--------------");
  EXPECT_EQ(run.highScores[kStandard][0].points, 159);
  std::string written = ReadHostFile(ScoPath());
  ResetHighScores();
  SaveHighScores();
  EXPECT_EQ(written, ReadHostFile(ScoPath()));
}

TEST_F(ScoreScreensTest, BrowseScreenLayout) {
  run.highScores[kStandard][0] = {"2026-06-15 12:34", 1234, "ACE"};
  run.highScores[kStandard][0].name.resize(14, ' ');
  host.Key(keys::kEsc);
  HighScoreScreen(kStandard, -1);
  ASSERT_FALSE(screens.empty());
  const std::string& text = screens.front().text;
  EXPECT_EQ(TextRow(text, 2), "            - High Scores -");
  EXPECT_EQ(TextRow(text, 4), "        Game type: ◄ Standard ►");
  EXPECT_EQ(TextRow(text, 6), " 2026-06-15 12:34  1234  ACE");
  EXPECT_EQ(TextRow(text, 7), " 0000-00-00 00:00  149   --------------");
  // The second line of the prompt does not fit after the first.
  EXPECT_EQ(TextRow(text, 23), "  Press DEL or JOYSTICK BOTTOM BUTTON");
  EXPECT_EQ(TextRow(text, 24), "  to reset, or any other key to exit.");
  ExpectMatchesGoldenPng("persist/browse_320x200", screens.front().frame);

  settings.screenModeIndex = 1;
  SetDisplayMode();
  screens.clear();
  host.Key(keys::kEsc);
  HighScoreScreen(kDistanceChallenge, -1);
  ASSERT_FALSE(screens.empty());
  EXPECT_EQ(Trimmed(TextRow(screens.front().text, 24)), "to reset, or any other key to exit.");
  ExpectMatchesGoldenPng("persist/browse_640x350", screens.front().frame);
}

TEST_F(ScoreScreensTest, NamingScreenShowsTheNameInItsYellowBoxWithABlinkingCursor) {
  struct Case {
    int mode;
    int boxLeft, boxTop, boxRight, boxBottom;
  } cases[] = {
      {0, 125, 21, 249, 33},
      {1, 285, 39, 409, 57},
  };
  for (const Case& c : cases) {
    settings.screenModeIndex = static_cast<i16>(c.mode);
    SetDisplayMode();
    ResetHighScores();
    screens.clear();
    host.SetTimeOfDay(12 * 3600);
    host.Type("ACE").AfterSeconds(1.2).Key("\r");
    run.highScores[kDistanceChallenge][15] = {"2026-06-15 12:00", 500, std::string(14, ' ')};
    HighScoreScreen(kDistanceChallenge, 15);

    std::string tag = c.mode == 0 ? "320x200" : "640x350";
    const Screen* withCursor = Showing("Name: ACE▬");
    const Screen* without = Showing("Name: ACE\n");
    ASSERT_NE(withCursor, nullptr) << tag;
    ASSERT_NE(without, nullptr) << tag << ": the cursor blinks";
    const HeadlessHost::Frame& f = withCursor->frame;
    // The yellow box frames the fourteen name characters and the cursor.
    EXPECT_EQ(f.At(c.boxLeft, c.boxTop), 14) << tag;
    EXPECT_EQ(f.At(c.boxRight, c.boxBottom), 14) << tag;
    EXPECT_EQ(f.At(c.boxLeft - 1, c.boxTop), 0) << tag;
    EXPECT_EQ(f.At(c.boxRight + 1, c.boxBottom + 1), 0) << tag;
    int columns = c.mode == 0 ? 40 : 80;
    int nameColumn = (columns - 14) / 2 + 4;
    std::string row4 = TextRow(withCursor->text, 4);
    EXPECT_EQ(row4.find("Name: ACE▬"), static_cast<std::size_t>(nameColumn - 7)) << tag;
    // The row being named follows every keystroke, in yellow.
    EXPECT_NE(TextRow(withCursor->text, 21).find(" 500   ACE"), std::string::npos) << tag;
    EXPECT_EQ(Trimmed(TextRow(withCursor->text, 23)), "Type your name and press ENTER.") << tag;
    ExpectMatchesGoldenPng("persist/naming_" + tag, f);
  }
}

struct GameOverCase {
  GameType type;
  i16 score, pending, level;
  f32 shipX, shipY;
  std::vector<std::string> rows;  // rows 9 to 13, trimmed
  int promptRow;
  int unlocked;  // models unlocked from none
  const char* golden;
};

TEST_F(ScoreScreensTest, GameOverShowsTheResultUnlocksShipsAndNamesTheNewRow) {
  const GameOverCase cases[] = {
      {kStandard,
       2000,
       100,
       3,
       0,
       0,
       {"GAME OVER", "", "Score: 2100", "Level: 3", ""},
       24,
       2,
       "game_over_standard"},
      {kStandard, 1000, 23, 7, 0, 0, {"GAME OVER", "", "Score: 1023", "Level: 7", ""}, 24, 0, nullptr},
      {kTargetPractice, 600, 5, 1, 0, 0, {"GAME OVER", "", "Score: 605", "", ""}, 23, 0, "game_over_target"},
      {kDistanceChallenge,
       600,
       0,
       1,
       5760,
       -7680,
       {"GAME OVER", "", "Score: 600", "Distance: 9600", ""},
       23,
       2,
       "game_over_distance"},
      {kDistanceChallenge,
       511,
       0,
       1,
       0,
       8176,
       {"GAME OVER", "", "Score: 511", "Distance: 8176", ""},
       23,
       1,
       nullptr},
  };
  for (const GameOverCase& c : cases) {
    std::string context = c.rows[2] + " in type " + std::to_string(c.type);
    ResetHighScores();
    settings.unlockedShips = 0;
    std::filesystem::remove(CfgPath());
    screens.clear();
    game.gameType = c.type;
    game.score = c.score;
    game.pendingPoints = c.pending;
    game.level = c.level;
    world.shipX = c.shipX;
    world.shipY = c.shipY;
    // A key still waiting from the game is swallowed; a new one leaves.
    PushKeystroke("x");
    host.AfterPresents(1).Key("x");
    for (int i = 0; i < c.unlocked; ++i) host.Key("x");
    host.Key("\r");
    GameOverScreen();

    const Screen* over = Showing("GAME OVER");
    ASSERT_NE(over, nullptr) << context;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Trimmed(TextRow(over->text, 9 + i)), c.rows[i]) << context;
    EXPECT_EQ(Trimmed(TextRow(over->text, c.promptRow)), "Press any key to continue...") << context;
    EXPECT_EQ(game.pendingPoints, 0);

    // One announcement per model, then the count saved.
    std::vector<std::string> announced;
    for (const Screen& s : screens) {
      if (s.text.find("New ship unlocked:") != std::string::npos)
        announced.push_back(Trimmed(TextRow(s.text, 4)));
    }
    std::vector<std::string> models;
    for (int m = 1; m <= c.unlocked; ++m) models.push_back(Cp437ToUtf8(run.shipModelNames[m]));
    EXPECT_EQ(announced, models) << context;
    EXPECT_EQ(settings.unlockedShips, c.unlocked) << context;
    EXPECT_EQ(HostFileExists(CfgPath()), c.unlocked > 0) << context;
    if (c.unlocked > 0) {
      std::string unlockLine = "UNLOCK\r\n " + std::to_string(c.unlocked) + " \r\n";
      EXPECT_NE(ReadHostFile(CfgPath()).find(unlockLine), std::string::npos) << context;
    }

    // Every one of these scores enters its table.
    EXPECT_TRUE(Showed("You got a high score!")) << context;
    EXPECT_EQ(host.pendingSteps(), 0u) << context;
    if (c.golden != nullptr) ExpectMatchesGoldenPng("persist/" + std::string(c.golden), over->frame);
  }
}

TEST_F(ScoreScreensTest, AScoreThatDoesNotEnterReturnsFromGameOverWithoutTheHighScoreScreen) {
  game.gameType = kTargetPractice;
  game.score = 8;
  host.AfterPresents(1).Key("x");
  GameOverScreen();
  EXPECT_TRUE(Showed("GAME OVER"));
  EXPECT_FALSE(Showed("You got a high score!"));
  EXPECT_FALSE(HostFileExists(ScoPath()));
}

}  // namespace
}  // namespace zorax
