// The whole program on the headless host: start, title, menu, a game of each
// type left with "q" and "y", the settings screen, the help pages, and the
// exit screen on standard output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/state.h"
#include "frontend/input.h"
#include "game/startup.h"
#include "hosts/headless/headless_host.h"
#include "machine/platform.h"
#include "support/golden.h"
#include "support/state_fixture.h"

namespace zorax {
namespace {

class ProgramTest : public StateTest {
 protected:
  static bool OnScreen(const std::string& text) { return TextScreenUtf8().find(text) != std::string::npos; }

  // The next step waits until `text` is on show.
  HeadlessHost& When(const std::string& text) {
    return host.WaitFor([text] { return OnScreen(text); });
  }

  // Leaves a running game through the quit question.
  void QuitGame(const std::string& statusText) {
    When(statusText).Key("q");
    When("Do you really want to quit?").Key("y");
  }

  int Run() {
    host.SetLimits(500000, 3000);
    host.OnPresent([this](const HeadlessHost::Frame& f) { shots.push_back({f.width, TextScreenUtf8()}); });
    testing::internal::CaptureStdout();
    int status = RunProgram(host);
    out = testing::internal::GetCapturedStdout();
    return status;
  }

  struct Shot {
    int width;
    std::string text;
  };
  std::vector<Shot> shots;
  std::string out;
};

TEST_F(ProgramTest, FromStartThroughEveryScreenToTheExitText) {
  // Standard: "q" answered No first, then Yes.
  When("Quit to DOS").Key(keys::kEnter);
  When("LIVES:").Key("q");
  When("Do you really want to quit?").Key("n");
  QuitGame("LIVES:");
  // Target Practice and Distance Challenge.
  When("Quit to DOS").Key("s");
  host.AfterPresents(2).Key(" ");
  QuitGame("TIME:");
  When("Quit to DOS").Key(keys::kDown);
  host.AfterPresents(2).Key(keys::kEnter);
  QuitGame("SCORE:");
  // Settings: the 640 x 350 mode and the next ship colour.
  When("Quit to DOS").Key("s");
  host.AfterPresents(2).Key("s");
  host.AfterPresents(2).Key(keys::kEnter);
  When("Sound effects:").Key("s");
  host.Key("s");
  host.Key("d");
  host.Key("s");
  host.Key("s");
  host.Key("d");
  host.AfterPresents(2).Key("q");
  // The help pages, one key on each.
  When("Quit to DOS").Key("w");
  host.AfterPresents(2).Key(keys::kEnter);
  for (const char* title : {"- INSTRUCTIONS -", "- CONTROLS -", "- COLLECTABLES -",
                            "- COLLECTABLES CONTINUED -", "- GAME TYPES -"}) {
    When(title).Key(" ");
  }
  When("Quit to DOS").AfterPresents(3).Key("q");

  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(host.pendingSteps(), 0u);
  ExpectMatchesGoldenText("frontend/exit_screen", out);

  // Title first, then the menu, the games in their order, the settings, the
  // pages, the menu in the new mode, the exit screen.
  auto firstWith = [this](const std::string& text, std::size_t from = 0) {
    for (std::size_t i = from; i < shots.size(); ++i) {
      if (shots[i].text.find(text) != std::string::npos) return i;
    }
    return shots.size();
  };
  std::size_t title = firstWith("by The ZORAX Team");
  std::size_t menu = firstWith("Quit to DOS");
  std::size_t standard = firstWith("LIVES:");
  std::size_t practice = firstWith("TIME:");
  std::size_t settingsShown = firstWith("Sound effects:");
  std::size_t help = firstWith("- GAME TYPES -");
  ASSERT_LT(help, shots.size());
  EXPECT_LT(title, menu);
  EXPECT_LT(menu, standard);
  EXPECT_LT(standard, practice);
  EXPECT_LT(practice, settingsShown);
  EXPECT_LT(settingsShown, help);
  EXPECT_EQ(shots[help].width, 640);
  EXPECT_EQ(shots[firstWith("Quit to DOS", help)].width, 640);
  EXPECT_EQ(shots.back().width, 640);
  EXPECT_NE(shots.back().text.find("Thanks for playing ZORAX!"), std::string::npos);

  // The quit question came four times: No once, then Yes for each game.
  int questions = 0;
  for (std::size_t i = 0; i < shots.size(); ++i) {
    bool asking = shots[i].text.find("Do you really want to quit?") != std::string::npos;
    bool before = i > 0 && shots[i - 1].text.find("Do you really want to quit?") != std::string::npos;
    questions += asking && !before;
  }
  EXPECT_EQ(questions, 4);

  EXPECT_EQ(settings.screenModeIndex, 1);
  EXPECT_EQ(settings.shipColour, 3);
  std::string saved = ReadHostFile(DataPath("ZORAX.CFG"));
  EXPECT_NE(saved.find("SCREEN\r\n 1 \r\n"), std::string::npos);
  EXPECT_NE(saved.find("COLOUR\r\n 3 \r\n"), std::string::npos);
  EXPECT_EQ(ScreenMode(), 0);
  EXPECT_EQ(game.gameType, kDistanceChallenge);
}

TEST_F(ProgramTest, EscLeavesTheMenuAtOnce) {
  When("Quit to DOS").Key(keys::kEsc);
  ASSERT_EQ(Run(), 0);
  EXPECT_NE(out.find("Thanks for playing ZORAX!"), std::string::npos);
}

TEST_F(ProgramTest, TheLastRowLeavesAndAClosedWindowEndsWithItsStatus) {
  When("Quit to DOS").Key("w");
  host.AfterPresents(2).Key(" ");
  ASSERT_EQ(Run(), 0);
  EXPECT_NE(out.find("Thanks for playing ZORAX!"), std::string::npos);

  PlatformInit(host);
  shots.clear();
  When("Quit to DOS").Close(3);
  EXPECT_EQ(Run(), 3);
  EXPECT_EQ(out, "") << "no exit text after a closed window";
}

}  // namespace
}  // namespace zorax
