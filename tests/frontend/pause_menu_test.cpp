// The pause menu over a frozen game: its 40-character line, keys without a
// latch, the latched stick, and the four entries.
#include "frontend/pause_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/frontend_fixture.h"
#include "frontend/input.h"
#include "sim/world.h"

namespace zorax {
namespace {

// Sets up the first level of a Standard game and records, at every present, both the text screen
// and the value of run.paused.
class PauseMenuTest : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    // The first level of a Standard game, as a new game starts it.
    game.gameType = kStandard;
    game.lives = 3;
    game.level = 1;
    NewLevel();
    // Both vectors grow together, so screens[i] and pausedAtPresent[i] always describe the same
    // picture.
    host.OnPresent([this](const HeadlessHost::Frame&) {
      screens.push_back(TextScreenUtf8());
      pausedAtPresent.push_back(run.paused);
    });
  }

  // The highlighted entry of a pause-menu screen, "" on any other.
  static std::string Highlighted(const std::string& screen) {
    // Row 25 is the status line; the entry is taken between the first '<' and the first '>'. For "
    // <Resume>   Settings    Help    Quit", open is 2 and close is 9, so substr(3, 6) gives
    // "Resume".
    std::string line = Row(screen, 25);
    std::size_t open = line.find('<');
    std::size_t close = line.find('>');
    if (open == std::string::npos || close == std::string::npos) return "";
    return line.substr(open + 1, close - open - 1);
  }

  // Screens without a highlight are skipped and repeats are folded, so the trace holds one name
  // per move.
  std::vector<std::string> HighlightTrace() const {
    std::vector<std::string> trace;
    for (const std::string& s : screens) {
      std::string name = Highlighted(s);
      if (!name.empty() && (trace.empty() || trace.back() != name)) trace.push_back(name);
    }
    return trace;
  }

  // run.paused as seen at each present, in step with screens.
  std::vector<i16> pausedAtPresent;
};

// "d" moves the highlight to Settings and "p" leaves. The world fields compared with the copy show
// the game did not advance while the menu was up.
TEST_F(PauseMenuTest, ShowsTheFortyCharacterLineUnderTheFrozenGame) {
  const WorldState frozen = world;
  host.AfterPresents(3).Key("d");
  host.AfterPresents(3).Key("p");
  PauseMenu();
  ASSERT_GE(screens.size(), 5u);
  EXPECT_EQ(Row(screens[0], 25), "") << "the first picture has an empty status line";
  EXPECT_EQ(Row(screens[1], 25), "  <Resume>   Settings    Help    Quit");
  EXPECT_EQ(Row(screens.back(), 25), "   Resume   <Settings>   Help    Quit");
  // Each picture shown during the menu had the pause set, and leaving clears it.
  for (i16 p : pausedAtPresent) EXPECT_EQ(p, kTrue);
  EXPECT_EQ(run.paused, kFalse);
  EXPECT_EQ(world.shipX, frozen.shipX);
  EXPECT_EQ(world.frameCounter, frozen.frameCounter);
  EXPECT_EQ(world.asteroids[0].x, frozen.asteroids[0].x);

  UseMode(1);
  screens.clear();
  host.AfterPresents(3).Key(keys::kEsc);
  PauseMenu();
  // In the 80-column mode, the same 40-character line starts after 20 spaces.
  EXPECT_EQ(Row(screens.back(), 25), std::string(20, ' ') + "  <Resume>   Settings    Help    Quit");
}

TEST_F(PauseMenuTest, PausedFrameGolden) {
  // The pause bars show in the odd half seconds.
  host.SetTimeOfDay(12 * 3600 + 0.6);
  HeadlessHost::Frame shown;
  host.AfterPresents(2, [&] { shown = host.lastFrame(); });
  host.Key("p");
  PauseMenu();
  ExpectMatchesGoldenPng("frontend/paused_play_frame", shown);
}

// With no latch, every queued key moves the highlight even without presents between keys. "A" and
// "P" neither move nor leave; the trace ends on Help, and only the final "p" closes the menu.
TEST_F(PauseMenuTest, KeysMoveOnEveryKeystrokeAndWrap) {
  host.AfterPresents(2).Key("a");
  host.Key("d");
  host.Key(keys::kRight);
  host.Key(keys::kRight);
  host.Key("d");
  host.Key(keys::kLeft);
  host.Key("A");
  host.Key("P");
  host.AfterPresents(2).Key("p");
  PauseMenu();
  EXPECT_EQ(HighlightTrace(),
            (std::vector<std::string>{"Resume", "Quit", "Resume", "Settings", "Help", "Quit", "Help"}));
  EXPECT_EQ(run.paused, kFalse);
}

// "a" wraps from Resume to Quit, Enter asks the question, and "y" sets quitRequested. The other
// cases only leave. Each case must use up all of its queued input.
TEST_F(PauseMenuTest, ResumeLeavesAndQuitAsks) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    i16 quit;
  };
  const Case cases[] = {
      {"Enter on Resume", {keys::kEnter}, 0},
      {"Space on Resume", {" "}, 0},
      {"Esc", {"d", keys::kEsc}, 0},
      {"Quit answered Yes", {"a", keys::kEnter, "y"}, -1},
  };
  for (const Case& c : cases) {
    run.quitRequested = kFalse;
    host.AfterPresents(2);
    for (const std::string& k : c.keys) host.Key(k);
    PauseMenu();
    EXPECT_EQ(run.quitRequested, c.quit) << c.name;
    EXPECT_EQ(run.paused, kFalse) << c.name;
    EXPECT_EQ(host.pendingSteps(), 0u) << c.name;
  }
}

// After answering No on Quit, leaving Settings with "q", and leaving the Help pages with Esc, the
// menu comes back with Resume highlighted each time.
TEST_F(PauseMenuTest, EntriesReturnToTheMenuOnResume) {
  host.AfterPresents(2).Key("a");
  host.Key(keys::kEnter);
  host.WaitFor([] { return OnScreen("Do you really want to quit?"); }).Key("n");
  host.WaitFor([] { return OnScreen("<Resume>"); }).Key("d");
  host.Key(" ");
  host.WaitFor([] { return OnScreen("Sound effects:"); }).Key("q");
  host.WaitFor([] { return OnScreen("<Resume>"); }).Key("d");
  host.Key("d");
  host.Key(keys::kEnter);
  host.WaitFor([] { return OnScreen("- INSTRUCTIONS -"); }).Key(keys::kEsc);
  host.WaitFor([] { return OnScreen("<Resume>"); }).Key(keys::kEnter);
  PauseMenu();
  EXPECT_EQ(HighlightTrace(), (std::vector<std::string>{"Resume", "Quit", "Resume", "Settings", "Resume",
                                                        "Settings", "Help", "Resume"}));
  EXPECT_EQ(run.quitRequested, kFalse);
  EXPECT_EQ(host.pendingSteps(), 0u);
}

// Up (y 0) and down (y 255) never move the highlight. Right moves it once while it is held. The
// diagonal (0, 0) still counts as held left, so only the second push left, after centring, wraps
// to Quit.
TEST_F(PauseMenuTest, TheStickMovesSidewaysOnceAndUpOrDownNotAtAll) {
  host.AfterPresents(2).SetJoystick(128, 0);
  host.AfterPresents(3).SetJoystick(128, 255);
  host.AfterPresents(3).SetJoystick(255, 128);
  host.AfterPresents(5).SetJoystick(128, 128);
  host.AfterPresents(3).SetJoystick(0, 128);
  host.AfterPresents(3).SetJoystick(0, 0);
  host.AfterPresents(3).SetJoystick(128, 128);
  host.AfterPresents(3).SetJoystick(0, 128);
  host.AfterPresents(3).SetJoystick(128, 128);
  host.AfterPresents(3).Key("p");
  PauseMenu();
  EXPECT_EQ(HighlightTrace(), (std::vector<std::string>{"Resume", "Settings", "Resume", "Quit"}));
}

// The button is down when the menu opens, and its release is scheduled 0.3 seconds later.
// presentsAtRelease being before + 1 shows that exactly one picture was presented while the menu
// waited. The later press and release on Resume then closes the menu.
TEST_F(PauseMenuTest, TheButtonThatOpenedTheMenuMustBeLetGoFirst) {
  run.buttonsSeenReleased = kTrue;
  SetJoystickState(true, 128, 128, true, false);
  long presentsAtRelease = -1;
  const long before = host.presentCount();
  host.AfterSeconds(0.3).Then([&] {
    presentsAtRelease = host.presentCount();
    SetJoystickState(true, 128, 128, false, false);
  });
  host.AfterPresents(5).SetJoystick(128, 128, true);
  host.AfterSeconds(0.2).SetJoystick(128, 128, false);
  PauseMenu();
  EXPECT_EQ(presentsAtRelease, before + 1) << "only the first frozen picture before the release";
  EXPECT_EQ(run.paused, kFalse);
  EXPECT_EQ(host.pendingSteps(), 0u);
}

}  // namespace
}  // namespace zorax
