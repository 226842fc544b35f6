// The yes/no question: its keys, the latched stick, the buttons after a
// release, the input left idle on return, the quit question, and the
// settings save that asks to try again.
#include "frontend/dialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frontend/frontend_fixture.h"
#include "frontend/input.h"

namespace zorax {
namespace {

using DialogTest = FrontEndTest;

struct KeyCase {
  const char* name;
  i16 defaultChoice;
  std::vector<std::string> keys;
  i16 expected;
};

TEST_F(DialogTest, KeysAnswerTheQuestion) {
  const KeyCase cases[] = {
      {"Enter takes the default No", 0, {keys::kEnter}, 0},
      {"Space takes the default Yes", -1, {" "}, -1},
      {"Esc keeps No", 0, {keys::kEsc}, 0},
      {"Esc keeps Yes", -1, {keys::kEsc}, -1},
      {"Esc returns the default as passed", 5, {"w", keys::kEsc}, 5},
      {"y answers at once", 0, {"y"}, -1},
      {"n answers whatever the marker shows", 0, {"w", "n"}, 0},
      {"w toggles", 0, {"w", keys::kEnter}, -1},
      {"every direction toggles", 0, {"s", keys::kEnter}, -1},
      {"a and d toggle twice", 0, {"a", "d", keys::kEnter}, 0},
      {"arrows toggle", 0, {keys::kUp, keys::kDown, keys::kLeft, keys::kEnter}, -1},
      {"Right toggles", -1, {keys::kRight, keys::kEnter}, 0},
      {"upper-case letters do nothing", 0, {"Y", "N", "W", keys::kEnter}, 0},
  };
  for (const KeyCase& c : cases) {
    host.AfterPresents(1);
    for (const std::string& k : c.keys) host.Key(k);
    EXPECT_EQ(YesNoDialog("Are you sure?", c.defaultChoice), c.expected) << c.name;
    EXPECT_EQ(host.pendingSteps(), 0u) << c.name;
  }
}

TEST_F(DialogTest, DrawsTheQuestionWithTheMarkerOnTheChoice) {
  for (int mode : {0, 1}) {
    UseMode(mode);
    screens.clear();
    host.AfterPresents(1).Key("w").Key("n");
    YesNoDialog("Do you really want to quit?", 0);
    ASSERT_EQ(screens.size(), 2u);
    const std::string& pad = mode == 0 ? "" : std::string(20, ' ');
    EXPECT_EQ(Row(screens[0], 11), std::string(mode == 0 ? 6 : 26, ' ') + "Do you really want to quit?");
    EXPECT_EQ(Row(screens[0], 13), pad + std::string(18, ' ') + "Yes");
    EXPECT_EQ(Row(screens[0], 14), pad + std::string(16, ' ') + "> No");
    EXPECT_EQ(Row(screens[1], 13), pad + std::string(16, ' ') + "> Yes");
    EXPECT_EQ(Row(screens[1], 14), pad + std::string(18, ' ') + "No");
  }
  UseMode(0);
  host.AfterPresents(1).Key("y");
  YesNoDialog("Do you really want to quit?", 0);
  ExpectMatchesGoldenPng("frontend/yes_no_dialog", host.lastFrame());
}

TEST_F(DialogTest, KeysTypedBeforeTheQuestionAreDiscarded) {
  // Both keys wait in the queue when the question opens.
  PushKeystroke("y");
  PushKeystroke("y");
  host.AfterPresents(3).Key(keys::kEnter);
  EXPECT_EQ(YesNoDialog("Are you sure?", 0), 0);
  EXPECT_GE(screens.size(), 3u);
}

TEST_F(DialogTest, LeavesTheInputIdle) {
  host.AfterPresents(1);
  host.SetInputGap(0);
  host.Key("y").Key("w").Key("s");
  EXPECT_EQ(YesNoDialog("Are you sure?", 0), -1);
  EXPECT_EQ(PollKey(), "");
}

TEST_F(DialogTest, TheStickTogglesOncePerPushAndTheButtonsConfirm) {
  struct StickCase {
    const char* name;
    std::vector<std::pair<int, int>> positions;  // each held for five pictures
    i16 expected;
  };
  const StickCase cases[] = {
      {"held right toggles once", {{255, 128}}, -1},
      {"held up toggles once", {{128, 0}}, -1},
      {"a diagonal toggles once", {{255, 255}}, -1},
      {"back to the centre, then again", {{255, 128}, {128, 128}, {0, 128}}, 0},
      {"from one side to the other without the centre", {{255, 128}, {0, 128}}, -1},
      {"within half a deflection nothing", {{192, 64}}, 0},
  };
  for (const StickCase& c : cases) {
    host.AfterPresents(1);
    for (auto [x, y] : c.positions) host.SetJoystick(x, y).AfterPresents(5);
    host.SetJoystick(128, 128).Key(keys::kEnter);
    EXPECT_EQ(YesNoDialog("Are you sure?", 0), c.expected) << c.name;
  }

  // A push and a press seen in the same pass: toggle first, then confirm.
  host.AfterPresents(1).SetJoystick(255, 128, true);
  host.AfterSeconds(0.1).SetJoystick(128, 128, false);
  EXPECT_EQ(YesNoDialog("Are you sure?", 0), -1);

  // The top button confirms like the bottom one.
  host.AfterPresents(1).SetJoystick(128, 128, false, true);
  host.AfterSeconds(0.1).SetJoystick(128, 128, false, false);
  EXPECT_EQ(YesNoDialog("Are you sure?", -1), -1);
}

// Within one pass the key comes first, then the stick: a push seen in the
// pass that "y", "n" or Esc answers still toggles the choice they made.
TEST_F(DialogTest, AStickPushInThePassOfAnAnsweringKeyTogglesItsAnswer) {
  struct Case {
    const char* name;
    i16 defaultChoice;
    std::string key;
    i16 expected;
  };
  const Case cases[] = {
      {"y, then the push: No", 0, "y", 0},
      {"n, then the push: Yes", -1, "n", -1},
      {"Esc keeps No, then the push: Yes", 0, keys::kEsc, -1},
      {"Esc keeps Yes, then the push: No", -1, keys::kEsc, 0},
  };
  host.SetInputGap(0);
  for (const Case& c : cases) {
    SetJoystickState(true, 128, 128, false, false);
    // The push and the key arrive together, before the first pass reads.
    host.AfterPresents(1).SetJoystick(0, 128).Key(c.key);
    EXPECT_EQ(YesNoDialog("Are you sure?", c.defaultChoice), c.expected) << c.name;
    EXPECT_EQ(host.pendingSteps(), 0u) << c.name;
    EXPECT_EQ(CountScreensWith("Are you sure?"), 1) << c.name << ": one pass only";
    screens.clear();
  }
}

TEST_F(DialogTest, AButtonHeldFromTheScreenBeforeMustBeLetGoFirst) {
  run.buttonsSeenReleased = kTrue;
  SetJoystickState(true, 128, 128, true, false);
  long presentsAtRelease = -1;
  const long presentsBefore = host.presentCount();
  host.AfterSeconds(0.5).Then([&] {
    presentsAtRelease = host.presentCount();
    SetJoystickState(true, 128, 128, false, false);
  });
  host.AfterPresents(3).Key("w");
  host.AfterPresents(3).SetJoystick(128, 128, true);
  host.AfterSeconds(0.1).SetJoystick(128, 128, false);
  EXPECT_EQ(YesNoDialog("Are you sure?", 0), -1);
  EXPECT_EQ(presentsAtRelease, presentsBefore) << "nothing is drawn before the release";
  EXPECT_GE(host.now(), 0.5);
}

TEST_F(DialogTest, ConfirmQuitRaisesTheQuitFlagOnlyOnYes) {
  host.AfterPresents(1).Key("n");
  ConfirmQuit();
  EXPECT_EQ(run.quitRequested, kFalse);
  EXPECT_EQ(CountScreensWith("Do you really want to quit?"), 1);
  host.AfterPresents(1).Key(keys::kEnter);
  ConfirmQuit();
  EXPECT_EQ(run.quitRequested, kFalse);
  host.AfterPresents(1).Key("y");
  ConfirmQuit();
  EXPECT_EQ(run.quitRequested, kTrue);
}

TEST_F(DialogTest, ASettingsSaveThatCannotOpenAsksToTryAgainUntilItLandsOrThePlayerSaysNo) {
  const std::string question = "Failed to save settings. Try again?";
  const std::string folder = dataDir + "/later";
  ScopedEnv missing("ZORAX_DIR", folder);
  struct Case {
    std::vector<std::string> answers;  // the folder appears before the last
    bool saved;
  } cases[] = {
      {{"\r"}, true},                                                   // Yes is the default
      {{"\x1b"}, true},                                                 // and so is Esc
      {{"y"}, true},       {{"n"}, false}, {{"\r", "\r", "n"}, false},  // asked again after each failed try
      {{"y", "\r"}, true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(folder);
    screens.clear();
    // Each answer comes once the question is on the screen.
    host.AfterPresents(1);
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      if (i + 1 == c.answers.size()) {
        // Once the answer before has been acted on.
        if (i > 0) host.AfterPresents(1);
        host.Then([&] { std::filesystem::create_directories(folder); });
      }
      host.Key(c.answers[i]);
    }
    settings.deadzonePercent = 42;
    SaveSettingsAsking();
    std::string context = testing::PrintToString(c.answers);
    EXPECT_EQ(host.pendingSteps(), 0u) << context << ": every answer was asked for";
    EXPECT_GT(CountScreensWith(question), 0) << context;
    EXPECT_EQ(HostFileExists(folder + "/ZORAX.CFG"), c.saved) << context;
    if (c.saved) {
      EXPECT_NE(ReadHostFile(folder + "/ZORAX.CFG").find("DEADZONES\r\n 42 \r\n"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace zorax
