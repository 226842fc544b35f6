// The title screen's wait, the main menu's layout, reveal, selection rules
// and actions, and the exit screen.
#include "frontend/menus.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "frontend/frontend_fixture.h"
#include "frontend/input.h"

namespace zorax {
namespace {

class MenuTest : public FrontEndTest {
 protected:
  // The main menu as the program first opens it; no value once the player
  // has left it.
  static std::optional<GameType> Menu() {
    MainMenuState fresh;
    return MainMenu(fresh);
  }

  // The label marked "> " on a main-menu screen, "" on any other screen.
  static std::string Selected(const std::string& screen) {
    if (screen.find("Quit to DOS") == std::string::npos) return "";
    for (int row = 8; row <= 15; ++row) {
      std::string text = Row(screen, row);
      std::size_t mark = text.find("> ");
      if (mark != std::string::npos) return text.substr(mark + 2);
    }
    return "?";
  }

  // The selections shown one after another, repeats folded.
  std::vector<std::string> SelectionTrace() const {
    std::vector<std::string> trace;
    for (const std::string& s : screens) {
      std::string label = Selected(s);
      if (!label.empty() && (trace.empty() || trace.back() != label)) trace.push_back(label);
    }
    return trace;
  }

  // The aqua columns on the title's middle row of a menu picture.
  static std::set<int> AquaColumns(const HeadlessHost::Frame& f, int cy) {
    std::set<int> xs;
    for (int x = 0; x < f.width; ++x) {
      if (f.At(x, cy) == 11) xs.insert(x);
    }
    return xs;
  }
};

TEST_F(MenuTest, TitleShowsOnceAndEndsJustAfterThreeSeconds) {
  const i16 starsBefore = run.menuStarReset;
  const double start = host.now();
  screens.clear();
  TitleScreen();
  ASSERT_EQ(screens.size(), 1u) << "the wait presents nothing";
  // Just over 3 seconds, give or take one tick of the day clock.
  EXPECT_NEAR(host.now() - start, 3.0, 0.06);
  EXPECT_EQ(Row(screens[0], 8), std::string(18, ' ') + "ZORAX");
  EXPECT_EQ(Row(screens[0], 11), std::string(12, ' ') + "by The ZORAX Team");
  EXPECT_EQ(Row(screens[0], 20), std::string(8, ' ') + "(C) 2026 The ZORAX Team");
  EXPECT_NE(run.menuStarReset, starsBefore) << "the stars advance unseen";
  ExpectMatchesGoldenPng("frontend/title", host.lastFrame());
}

TEST_F(MenuTest, TitleEndsAtOnceOnInputAndWaitsForTheButtonsToBeLetGo) {
  host.AfterSeconds(1).Key("x");
  double start = host.now();
  TitleScreen();
  EXPECT_NEAR(host.now() - start, 1.0, 0.1);

  // A button held down ends the title at once, and the title waits until it
  // is let go.
  run.buttonsSeenReleased = kTrue;
  host.AfterSeconds(0.5).SetJoystick(128, 128, true);
  host.AfterSeconds(1.5).SetJoystick(128, 128, false);
  start = host.now();
  TitleScreen();
  EXPECT_NEAR(host.now() - start, 2.0, 0.1);
}

TEST_F(MenuTest, PastMidnightOnlyInputEndsTheTitleWait) {
  host.SetTimeOfDay(86400 - 1.5);
  host.AfterSeconds(10).Key("x");
  double start = host.now();
  TitleScreen();
  EXPECT_NEAR(host.now() - start, 10.0, 0.1);
}

TEST_F(MenuTest, WithoutMenuStarsTheTitleWaitOnlyPollsAndTheMenuHasNoStars) {
  settings.backgroundStars = kFalse;
  const auto stars = run.menuStars;
  const i16 reset = run.menuStarReset;
  TitleScreen();
  host.AfterPresents(40).Key("q");
  EXPECT_EQ(Menu(), std::nullopt);
  EXPECT_EQ(run.menuStarReset, reset);
  for (std::size_t i = 0; i < stars.size(); ++i) EXPECT_EQ(run.menuStars[i].z, stars[i].z);
  // Below the title and its reveal, white is only on the menu's labels.
  const HeadlessHost::Frame& f = host.lastFrame();
  EXPECT_EQ(ColoursIn(f, 0, 30, 319, 55).count(15), 0u);
  // The real window's screenshot of the menu is compared with this picture.
  ExpectMatchesGoldenPng("frontend/main_menu_no_stars", f);
}

TEST_F(MenuTest, MenuLayoutAfterTheRevealInBothModes) {
  for (int mode : {0, 1}) {
    UseMode(mode);
    TitleScreen();
    screens.clear();
    HeadlessHost::Frame shown;
    host.AfterPresents(40, [&] { shown = host.lastFrame(); });
    host.Key("q");
    EXPECT_EQ(Menu(), std::nullopt);
    const std::string& s = screens.back();
    const std::string pad = mode == 0 ? "" : std::string(20, ' ');
    EXPECT_EQ(Row(s, 3), pad + std::string(17, ' ') + " ZORAX");
    EXPECT_EQ(Row(s, 8), pad + std::string(11, ' ') + "> Start Game");
    EXPECT_EQ(Row(s, 9), pad + std::string(13, ' ') + "Target Practice");
    EXPECT_EQ(Row(s, 10), pad + std::string(13, ' ') + "Distance Challange");
    EXPECT_EQ(Row(s, 15), pad + std::string(13, ' ') + "Quit to DOS");
    EXPECT_NE(Row(s, 23).find("The ZORAX Team for the Example Jam crew"), std::string::npos);
    EXPECT_NE(Row(s, 24).find("Made for the Example Game Jam 2026."), std::string::npos);
    ExpectMatchesGoldenPng(mode == 0 ? "frontend/main_menu_320x200" : "frontend/main_menu_640x350", shown);
  }
}

TEST_F(MenuTest, TheTitleOpensFromItsCentreOverTwentyFivePasses) {
  for (int mode : {0, 1}) {
    UseMode(mode);
    const int cx = mode == 0 ? 164 : 324;
    const int cy = mode == 0 ? 19 : 34;
    host.KeepAllFrames(true);
    std::size_t first = host.frames().size();
    host.AfterPresents(30).Key("q");
    EXPECT_EQ(Menu(), std::nullopt);
    const std::vector<HeadlessHost::Frame>& frames = host.frames();
    // Steps 0, 1, 3, ... 47: the inner edges at cx - 24 + w and cx + 24 - w.
    int pass = 0;
    for (int step = 0; step <= 47; step = step + (step & 1) + 1, ++pass) {
      int w = (48 - step) / 2;
      EXPECT_EQ(AquaColumns(frames[first + pass], cy), (std::set<int>{cx - 24 + w, cx + 24 - w}))
          << "mode " << mode << " step " << step;
    }
    EXPECT_EQ(pass, 25);
    // Step 49 draws nothing, and the reveal is over.
    for (int later = 25; later < 30; ++later) EXPECT_TRUE(AquaColumns(frames[first + later], cy).empty());
    host.KeepAllFrames(false);
  }
}

TEST_F(MenuTest, SelectionWrapsAtBothEnds) {
  host.AfterPresents(2).Key("w");
  host.AfterPresents(2).Key("s");
  host.AfterPresents(2).Key(keys::kUp);
  host.AfterPresents(2).Key(keys::kDown);
  host.AfterPresents(2).Key(keys::kDown);
  host.AfterPresents(2).Key(keys::kEsc);
  EXPECT_EQ(Menu(), std::nullopt);
  EXPECT_EQ(SelectionTrace(), (std::vector<std::string>{"Start Game", "Quit to DOS", "Start Game",
                                                        "Quit to DOS", "Start Game", "Target Practice"}));
}

TEST_F(MenuTest, KeysOnConsecutivePassesMoveOnce) {
  host.AfterPresents(2).Key("s").Key("s");
  host.AfterPresents(2).Key("s");
  host.Key("w");
  host.AfterPresents(2).Key("q");
  EXPECT_EQ(Menu(), std::nullopt);
  EXPECT_EQ(SelectionTrace(),
            (std::vector<std::string>{"Start Game", "Target Practice", "Distance Challange"}));
}

TEST_F(MenuTest, TheStickMovesOnceUntilItReturnsPastHalfway) {
  host.AfterPresents(2).SetJoystick(128, 0);
  host.AfterPresents(10).SetJoystick(128, 50);  // y = -0.61: still pushed
  host.AfterPresents(5).SetJoystick(128, 0);
  host.AfterPresents(5).SetJoystick(128, 128);
  host.AfterPresents(5).SetJoystick(128, 255);
  host.AfterPresents(10).SetJoystick(128, 192);  // exactly half way: let go
  host.AfterPresents(5).SetJoystick(128, 255);
  host.AfterPresents(5).SetJoystick(128, 128);
  host.AfterPresents(5).Key("q");
  EXPECT_EQ(Menu(), std::nullopt);
  EXPECT_EQ(SelectionTrace(),
            (std::vector<std::string>{"Start Game", "Quit to DOS", "Start Game", "Target Practice"}));
}

TEST_F(MenuTest, AnActionRestartsTheRevealAndKeepsTheSelection) {
  host.KeepAllFrames(true);
  host.AfterPresents(30).Key("s");
  host.AfterPresents(2).Key("s");
  host.AfterPresents(2).Key("s");
  host.AfterPresents(2).Key(keys::kEnter);
  host.WaitFor([] { return OnScreen("- INSTRUCTIONS -"); }).Key(keys::kEsc);
  host.WaitFor([] { return OnScreen("Quit to DOS"); }).AfterPresents(3).Key("q");
  EXPECT_EQ(Menu(), std::nullopt);
  // The last menu picture before the pages and the first one after them.
  std::size_t firstPage = 1;
  while (firstPage < screens.size() && !Selected(screens[firstPage]).empty()) ++firstPage;
  std::size_t back = firstPage;
  while (back < screens.size() && Selected(screens[back]).empty()) ++back;
  ASSERT_LT(back, screens.size());
  const std::vector<HeadlessHost::Frame>& frames = host.frames();
  const std::size_t offset = screens.size() - frames.size();
  EXPECT_TRUE(AquaColumns(frames[firstPage - 1 - offset], 19).empty()) << "the reveal had finished";
  EXPECT_EQ(Selected(screens[back]), "Instructions");
  EXPECT_EQ(AquaColumns(frames[back - offset], 19), (std::set<int>{164})) << "step 0 again";
}

// The three game rows hand their game to the caller, which plays it and
// calls the menu again with the same state: the selection is kept and the
// title opens once more.
TEST_F(MenuTest, AGameRowReturnsItsTypeAndTheMenuGoesOnWhereItWas) {
  struct Case {
    int downs;
    GameType type;
    const char* label;
  };
  const Case cases[] = {
      {0, kStandard, "Start Game"},
      {1, kTargetPractice, "Target Practice"},
      {2, kDistanceChallenge, "Distance Challange"},
  };
  for (const Case& c : cases) {
    MainMenuState menu;
    host.AfterPresents(30);
    for (int i = 0; i < c.downs; ++i) host.AfterPresents(2).Key("s");
    host.AfterPresents(2).Key(keys::kEnter);
    EXPECT_EQ(MainMenu(menu), c.type) << c.label;
    EXPECT_EQ(host.pendingSteps(), 0u) << c.label;
    EXPECT_EQ(menu.selection, c.downs) << c.label;

    screens.clear();
    HeadlessHost::Frame first;
    host.AfterPresents(1, [&] { first = host.lastFrame(); }).Key("q");
    EXPECT_EQ(MainMenu(menu), std::nullopt) << c.label;
    ASSERT_FALSE(screens.empty());
    EXPECT_EQ(Selected(screens.front()), c.label);
    EXPECT_EQ(AquaColumns(first, 19), (std::set<int>{164})) << c.label << ": the title opens from step 0";
  }
}

// A stick held down while a button starts the game still counts as pushed
// when the menu comes back: it moves the selection only after it has been
// let go.
TEST_F(MenuTest, AStickHeldThroughAGameMovesTheSelectionOnlyAfterItIsLetGo) {
  MainMenuState menu;
  host.AfterPresents(2).SetJoystick(128, 128);
  host.AfterPresents(2).SetJoystick(128, 255, true);
  EXPECT_EQ(MainMenu(menu), kStandard);
  EXPECT_EQ(menu.selection, 0);
  EXPECT_EQ(menu.navLatch, kTrue);

  // The game is over and the button let go; the stick is still down.
  SetJoystickState(true, 128, 255, false, false);
  screens.clear();
  host.AfterPresents(5).SetJoystick(128, 128);
  host.AfterPresents(5).SetJoystick(128, 255);
  host.AfterPresents(5).Key("q");
  EXPECT_EQ(MainMenu(menu), std::nullopt);
  EXPECT_EQ(SelectionTrace(), (std::vector<std::string>{"Start Game", "Target Practice"}));
}

TEST_F(MenuTest, AButtonHeldIntoThePagesDismissesThemWithoutAKey) {
  host.AfterPresents(2).Key("s");
  host.AfterPresents(2).Key("s");
  host.AfterPresents(2).Key("s");
  host.AfterPresents(2).SetJoystick(128, 128, true);
  // The first look for input once a page is on show is the pager's own poll.
  host.WaitFor([] { return OnScreen("- CONTROLS -"); }).SetJoystick(128, 128, false);
  host.WaitFor([] { return OnScreen("- CONTROLS -"); }).Key(keys::kEsc);
  host.WaitFor([] { return OnScreen("Quit to DOS"); }).Key("q");
  EXPECT_EQ(Menu(), std::nullopt);
  // The first page: four pictures fading in, four fading out.
  EXPECT_EQ(CountScreensWith("- INSTRUCTIONS -"), 8);
  EXPECT_EQ(CountScreensWith("- CONTROLS -"), 8);
  EXPECT_EQ(CountScreensWith("- COLLECTABLES -"), 0);
}

TEST_F(MenuTest, RowsOpenTheirScreensAndTheLastLeaves) {
  struct Case {
    int downs;
    const char* shows;
    std::string leaveKey;
  };
  const Case cases[] = {
      {3, "- INSTRUCTIONS -", keys::kEsc},
      {4, "Sound effects:", "q"},
      {5, "- High Scores -", keys::kEsc},
      {6, "Free Software Foundation", keys::kEsc},
  };
  for (const Case& c : cases) {
    screens.clear();
    for (int i = 0; i < c.downs; ++i) host.AfterPresents(2).Key("s");
    host.AfterPresents(2).Key(" ");
    host.WaitFor([&] { return OnScreen(c.shows); }).Key(c.leaveKey);
    host.WaitFor([] { return OnScreen("Quit to DOS"); }).Key("q");
    EXPECT_EQ(Menu(), std::nullopt);
    EXPECT_GT(CountScreensWith(c.shows), 0) << c.shows;
    EXPECT_EQ(host.pendingSteps(), 0u) << c.shows;
  }
}

TEST_F(MenuTest, ExitScreenIsTextModeAndGoesToStandardOutput) {
  testing::internal::CaptureStdout();
  ExitScreen();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, TextScreenUtf8());
  ExpectMatchesGoldenText("frontend/exit_screen", out);
  EXPECT_EQ(ScreenMode(), 0);
  EXPECT_EQ(Row(out, 2), " Thanks for playing ZORAX!");
  // "ZORAX" in purple between silver words; the addresses in blue.
  const HeadlessHost::Frame& f = host.lastFrame();
  ASSERT_EQ(f.width, 640);
  EXPECT_EQ(ColoursIn(f, 160, 16, 199, 31), (std::set<int>{0, 5}));
  EXPECT_EQ(ColoursIn(f, 8, 16, 159, 31), (std::set<int>{0, 7}));
  EXPECT_EQ(ColoursIn(f, 352, 48, 551, 63), (std::set<int>{0, 9}));
  EXPECT_EQ(ColoursIn(f, 8, 96, 191, 111), (std::set<int>{0, 9}));
}

}  // namespace
}  // namespace zorax
