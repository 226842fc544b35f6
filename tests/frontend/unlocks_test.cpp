// Ship unlocks: one announcement per new model, the target capped at 11,
// nothing for a target already reached, and keys held from the game.
#include "frontend/unlocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/frontend_fixture.h"
#include "frontend/input.h"

namespace zorax {
namespace {

// Tests for the announcement loop. AnswerEach queues the keys, UnlockShips runs the loop, and
// Announced reads the model names back out of the captured screens.
class UnlockTest : public FrontEndTest {
 protected:
  // Answers every announcement with a key once it has been on show a while.
  void AnswerEach(int count) {
    // Each key is queued three pictures after the one before it, so every announcement is drawn
    // before it is dismissed.
    for (int i = 0; i < count; ++i) host.AfterPresents(3).Key(" ");
  }

  // The model names announced, in order (one per run of equal screens).
  std::vector<std::string> Announced() const {
    std::vector<std::string> names;
    std::string last;
    for (const std::string& s : screens) {
      // Announcements are the screens whose row 2 holds the heading. The model name is on row 4
      // and is compared with its leading spaces stripped.
      if (Row(s, 2).find("New ship unlocked:") == std::string::npos) continue;
      std::string name = Row(s, 4);
      name.erase(0, name.find_first_not_of(' '));
      // An announcement stays up for several pictures, so only a change of name counts as a new
      // entry.
      if (name != last) names.push_back(name);
      last = name;
    }
    return names;
  }
};

TEST_F(UnlockTest, AnnouncesEachNewModelInTurn) {
  settings.unlockedShips = 1;
  AnswerEach(2);
  // Starting from 1, a target of 3 announces models 2 and 3, and the configuration file then
  // records 3.
  UnlockShips(3);
  EXPECT_EQ(Announced(), (std::vector<std::string>{"M\u00fcn or Bust", "Space Shuttle"}));
  EXPECT_EQ(settings.unlockedShips, 3);
  EXPECT_NE(ReadHostFile(DataPath("ZORAX.CFG")).find("UNLOCK\r\n 3 \r\n"), std::string::npos);
  const std::string& s = screens.back();
  EXPECT_EQ(Row(s, 2), std::string(11, ' ') + "New ship unlocked:");
  EXPECT_EQ(Row(s, 23), std::string(6, ' ') + "Press any key to continue...");
  EXPECT_EQ(host.pendingSteps(), 0u);
}

TEST_F(UnlockTest, ATargetOfTwelveOrMoreMeansEleven) {
  AnswerEach(11);
  // Starting from 0, a target of 40 is cut to 11, which gives eleven announcements of models 1 to
  // 11.
  UnlockShips(40);
  std::vector<std::string> names = Announced();
  ASSERT_EQ(names.size(), 11u);
  EXPECT_EQ(names.front(), "Space Plane");
  EXPECT_EQ(names.back(), "TARDIS");
  EXPECT_EQ(settings.unlockedShips, 11);
}

TEST_F(UnlockTest, ATargetAlreadyReachedShowsNothing) {
  settings.unlockedShips = 4;
  for (i16 target : {i16{4}, i16{2}, i16{0}, i16{-3}}) {
    // A target at or below the current count, including 0 and negative targets, shows nothing and
    // changes nothing.
    UnlockShips(target);
    EXPECT_TRUE(screens.empty()) << target;
    EXPECT_EQ(settings.unlockedShips, 4);
  }
  settings.unlockedShips = 11;
  // A target of 12 is cut to 11, which is already reached.
  UnlockShips(12);
  EXPECT_TRUE(screens.empty());
  EXPECT_FALSE(HostFileExists(DataPath("ZORAX.CFG"))) << "nothing unlocked, nothing saved";
}

TEST_F(UnlockTest, KeysHeldFromTheGameDoNotSkipTheAnnouncement) {
  // The keystrokes already waiting and the button held for 0.2 seconds must not dismiss the
  // announcement. Only the "x" queued after 20 pictures ends it.
  PushKeystroke("w");
  PushKeystroke("w");
  PushKeystroke(" ");
  run.buttonsSeenReleased = kTrue;
  SetJoystickState(true, 128, 128, true, false);
  host.AfterSeconds(0.2).Then([] { SetJoystickState(true, 128, 128, false, false); });
  host.AfterPresents(20).Key("x");
  UnlockShips(1);
  EXPECT_GE(screens.size(), 20u) << "the screen waited for a new key";
  EXPECT_EQ(settings.unlockedShips, 1);
}

TEST_F(UnlockTest, ACountBelowZeroFromAnEditedFileAnnouncesOnlyRealModels) {
  // A count of -5 announces only models 1 and 2, and the colour of 99 does not stop the screen
  // from drawing.
  settings.unlockedShips = -5;
  settings.shipColour = 99;
  AnswerEach(2);
  UnlockShips(2);
  EXPECT_EQ(Announced(), (std::vector<std::string>{"Space Plane", "M\u00fcn or Bust"}));
  EXPECT_EQ(settings.unlockedShips, 2);
}

TEST_F(UnlockTest, AnnouncementGolden) {
  settings.shipColour = 11;
  settings.unlockedShips = 5;
  HeadlessHost::Frame shown;
  // The frame is captured after five pictures, while the announcement is still on show and before
  // the queued key dismisses it.
  host.AfterPresents(5, [&] { shown = host.lastFrame(); });
  host.Key(" ");
  UnlockShips(6);
  ExpectMatchesGoldenPng("frontend/unlock_announcement", shown);
}

}  // namespace
}  // namespace zorax
