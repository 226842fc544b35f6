// The settings screen: its rows, every change rule, the latched stick and
// buttons, the hidden unlock key, the immediate mode change, and values an
// edited file may bring.
#include "frontend/settings_screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frontend/frontend_fixture.h"
#include "frontend/input.h"

namespace zorax {
namespace {

// Built with an explicit length of 2 because its first byte is NUL, and constructing from the
// literal alone would stop at that byte.
const std::string kF9 = std::string("\0C", 2);

// The Run helper queues a script of keys and runs the screen to its end, and MarkedRow reads the
// row the marker is on back out of the captured text; together they let each test state a key
// sequence and check both the stored settings and the drawn screen.
class SettingsScreenTest : public FrontEndTest {
 protected:
  // Opens the screen, types `keys` one a picture, then leaves with "q".
  void Run(const std::vector<std::string>& keys, bool leave = true) {
    // The first key is held back until one picture has been presented, so the screen has drawn
    // itself before any input reaches it.
    host.AfterPresents(1);
    for (const std::string& k : keys) host.Key(k);
    // Passing false lets a test end the screen some other way, such as a change key on the Done
    // row.
    if (leave) host.Key("q");
    SettingsScreen();
    // A count of zero means the screen consumed every scripted step, so a key left unread, or a
    // screen that returned early, fails here.
    EXPECT_EQ(host.pendingSteps(), 0u);
  }

  // The row the marker is on (0..11) in a settings screen text.
  static int MarkedRow(const std::string& screen) {
    // Settings rows 0..11 sit on screen rows 4..15, and the marker is drawn as " >" in the first
    // two columns; -1 means no row carried it.
    for (int row = 0; row < 12; ++row) {
      if (Row(screen, row + 4).substr(0, 2) == " >") return row;
    }
    return -1;
  }
};

TEST_F(SettingsScreenTest, ShowsTheTwelveRowsAndTheBottomLine) {
  Run({});
  const std::string& s = screens.back();
  const std::vector<std::string> rows = {
      " > Sound effects:    Enabled",
      "   Throttle mode:    Direct",
      "   Screen mode:      [1/2] 320x200",
      "   Ship model:       Default",
      "   Ship colour:      Green",
      "   Joystick X axis:  Normal",
      "   Joystick Y axis:  Normal",
      "   Joystick buttons: Normal",
      "   Deadzones:        10%",
      "   Menu stars:       Enabled",
      "   Clear Unlocks",
      "   Done",
  };
  EXPECT_EQ(Row(s, 1), "");
  EXPECT_EQ(Row(s, 2), " Settings");
  for (int i = 0; i < 12; ++i) EXPECT_EQ(Row(s, i + 4), rows[i]) << "row " << i;
  // Centred on the 40-column text: "Unlocked 1/12 ships." is 20 characters, so (40 - 20) / 2 = 10
  // spaces. The count shown is one more than unlockedShips, which is 0 by default.
  EXPECT_EQ(Row(s, 24), std::string(10, ' ') + "Unlocked 1/12 ships.");
  ExpectMatchesGoldenPng("frontend/settings_320x200", host.lastFrame());

  // Every flag and value is moved off its default, so each of the first ten rows has to change its
  // text.
  settings = Settings{};
  settings.soundEnabled = kFalse;
  settings.incrementalThrottle = kTrue;
  settings.shipModel = 2;
  settings.shipColour = 12;
  settings.unlockedShips = 4;
  settings.invertXAxis = settings.invertYAxis = settings.swapJoyButtons = kTrue;
  settings.deadzonePercent = 100;
  settings.backgroundStars = kFalse;
  UseMode(1);
  // Three "s" presses move the marker from row 0 to row 3, which is why the Ship model row carries
  // " >" below.
  Run({"s", "s", "s"});
  const std::string& t = screens.back();
  const std::vector<std::string> changed = {
      "   Sound effects:    Disabled",      "   Throttle mode:    Incremental",
      "   Screen mode:      [2/2] 640x350", " > Ship model:       M\u00fcn or Bust",
      "   Ship colour:      Light Red",     "   Joystick X axis:  Inverted",
      "   Joystick Y axis:  Inverted",      "   Joystick buttons: Swapped",
      "   Deadzones:        100%",          "   Menu stars:       Disabled",
  };
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Row(t, i + 4), changed[i]) << "row " << i;
  // At 640x350 the text is 80 columns wide, so (80 - 20) / 2 = 30 spaces. unlockedShips 4 shows as
  // 5/12.
  EXPECT_EQ(Row(t, 24), std::string(30, ' ') + "Unlocked 5/12 ships.");
  ExpectMatchesGoldenPng("frontend/settings_640x350", host.lastFrame());
}

// One scripted edit: the settings are reset to defaults, setup adjusts them, the keys are typed,
// and check inspects the result.
struct ChangeCase {
  const char* name;
  std::function<void()> setup;
  std::vector<std::string> keys;
  std::function<void()> check;
};

TEST_F(SettingsScreenTest, EveryRowChangesByItsRule) {
  const std::string up = keys::kUp, down = keys::kDown, left = keys::kLeft, right = keys::kRight;
  const std::string enter = keys::kEnter;
  // "w" or up moves the marker up and wraps from row 0 to row 11; "s" or down moves it down. For
  // example, seven "w" presses go 0, 11, 10, 9, 8, 7, 6, 5 and reach the X axis row. "a" or left
  // subtracts, "d" or right adds, and space or Enter changes a row the way "d" does. Ship model
  // runs from 0 to unlockedShips. Colour cycles through 1..15, so from 1 it goes to 15 and from 0
  // it goes to 1. Dead zones step by 1 and stop at 0 and at 100.
  const std::vector<ChangeCase> cases = {
      {"sound toggles", [] {}, {"d"}, [] { EXPECT_EQ(settings.soundEnabled, 0); }},
      {"throttle toggles both ways", [] {}, {"s", " "}, [] { EXPECT_EQ(settings.incrementalThrottle, -1); }},
      {"throttle toggled twice",
       [] {},
       {down, enter, "a"},
       [] { EXPECT_EQ(settings.incrementalThrottle, 0); }},
      {"model stays on 0 with nothing unlocked",
       [] {},
       {"s", "s", "s", "d", "a", "a"},
       [] { EXPECT_EQ(settings.shipModel, 0); }},
      {"model -1 from 0 gives the last unlocked",
       [] { settings.unlockedShips = 3; },
       {"s", "s", "s", "a"},
       [] { EXPECT_EQ(settings.shipModel, 3); }},
      {"model past the last unlocked gives 0",
       [] {
         settings.unlockedShips = 3;
         settings.shipModel = 3;
       },
       {"s", "s", "s", right},
       [] { EXPECT_EQ(settings.shipModel, 0); }},
      {"colour Green left once is Navy",
       [] {},
       {"s", "s", "s", "s", "a"},
       [] { EXPECT_EQ(settings.shipColour, 1); }},
      {"colour Green left twice is White",
       [] {},
       {"s", "s", "s", "s", "a", left},
       [] { EXPECT_EQ(settings.shipColour, 15); }},
      {"colour White right is Navy",
       [] { settings.shipColour = 15; },
       {"s", "s", "s", "s", "d"},
       [] { EXPECT_EQ(settings.shipColour, 1); }},
      {"colour Black right is Navy",
       [] { settings.shipColour = 0; },
       {"s", "s", "s", "s", "d"},
       [] { EXPECT_EQ(settings.shipColour, 1); }},
      {"X axis toggles",
       [] {},
       {"w", "w", "w", "w", "w", "w", "w", " "},
       [] { EXPECT_EQ(settings.invertXAxis, -1); }},
      {"Y axis toggles",
       [] {},
       {"w", "w", "w", "w", "w", "w", enter},
       [] { EXPECT_EQ(settings.invertYAxis, -1); }},
      {"buttons toggle", [] {}, {up, up, up, up, up, "a"}, [] { EXPECT_EQ(settings.swapJoyButtons, -1); }},
      {"dead zone +1", [] {}, {"w", "w", "w", "w", "d"}, [] { EXPECT_EQ(settings.deadzonePercent, 11); }},
      {"dead zone stays at 100",
       [] { settings.deadzonePercent = 100; },
       {"w", "w", "w", "w", "d"},
       [] { EXPECT_EQ(settings.deadzonePercent, 100); }},
      {"dead zone stays at 0",
       [] { settings.deadzonePercent = 0; },
       {"w", "w", "w", "w", "a"},
       [] { EXPECT_EQ(settings.deadzonePercent, 0); }},
      {"dead zone -1", [] {}, {"w", "w", "w", "w", "a", "a"}, [] { EXPECT_EQ(settings.deadzonePercent, 8); }},
      {"menu stars toggle off", [] {}, {"w", "w", "w", "d"}, [] { EXPECT_EQ(settings.backgroundStars, 0); }},
      {"Clear Unlocks answered No",
       [] {
         settings.unlockedShips = 5;
         settings.shipModel = 4;
       },
       {"w", "w", enter, "n"},
       [] {
         EXPECT_EQ(settings.unlockedShips, 5);
         EXPECT_EQ(settings.shipModel, 4);
       }},
      {"Clear Unlocks answered with Esc",
       [] {
         settings.unlockedShips = 5;
         settings.shipModel = 4;
       },
       {"w", "w", "a", keys::kEsc},
       [] { EXPECT_EQ(settings.unlockedShips, 5); }},
      {"Clear Unlocks answered Yes",
       [] {
         settings.unlockedShips = 5;
         settings.shipModel = 4;
       },
       {"w", "w", "d", "y"},
       [] {
         EXPECT_EQ(settings.unlockedShips, 0);
         EXPECT_EQ(settings.shipModel, 0);
         EXPECT_NE(Screen().find("Unlocked 1/12 ships."), std::string::npos);
       }},
      {"F9 answered Yes unlocks all", [] {}, {kF9, "y"}, [] { EXPECT_EQ(settings.unlockedShips, 11); }},
      {"F9 answered with Esc takes Yes",
       [] {},
       {"s", kF9, keys::kEsc},
       [] {
         EXPECT_EQ(settings.unlockedShips, 11);
         EXPECT_NE(Screen().find("Unlocked 12/12 ships."), std::string::npos);
       }},
      {"F9 answered No",
       [] { settings.unlockedShips = 2; },
       {kF9, "n"},
       [] { EXPECT_EQ(settings.unlockedShips, 2); }},
      {"upper-case letters do nothing",
       [] {},
       {"D", "S", "A"},
       [] {
         EXPECT_EQ(settings.soundEnabled, -1);
         EXPECT_EQ(MarkedRow(Screen()), 0);
       }},
  };
  for (const ChangeCase& c : cases) {
    // Reset for every case, so no case depends on what an earlier one changed.
    settings = Settings{};
    c.setup();
    Run(c.keys);
    // The trace is opened only after Run, so it labels failures from check but not Run's own count
    // of unread steps.
    SCOPED_TRACE(c.name);
    c.check();
  }
}

TEST_F(SettingsScreenTest, TurningSoundOnBeepsOnceAndOffIsSilent) {
  settings.soundEnabled = kFalse;
  Run({"d"});
  // Turning sound on plays 440 Hz for 0.5 ticks and then a silent tone of 0.05 ticks. Durations
  // are given in ticks and converted to seconds through kTicksPerSecond.
  ASSERT_EQ(host.tones().size(), 2u);
  EXPECT_EQ(host.tones()[0].frequency, 440);
  EXPECT_NEAR(host.tones()[0].seconds, 0.5 / kTicksPerSecond, 1e-9);
  EXPECT_EQ(host.tones()[1].frequency, 0);
  EXPECT_NEAR(host.tones()[1].seconds, 0.05 / kTicksPerSecond, 1e-9);
  // Cleared so that the check after the second run sees only the tones that run produced.
  host.ClearTones();
  // The marker starts on row 0, the sound row, so "a" turns sound off again, and that direction
  // plays nothing.
  Run({"a"});
  EXPECT_EQ(settings.soundEnabled, kFalse);
  EXPECT_TRUE(host.tones().empty());
}

TEST_F(SettingsScreenTest, TurningMenuStarsOnSpreadsThemWithTwentyOneSteps) {
  settings.backgroundStars = kFalse;
  const i16 before = run.menuStarReset;
  // Three "w" presses from row 0 reach row 9, Menu stars. Turning them on advances menuStarReset
  // by 21, wrapping at 192.
  Run({"w", "w", "w", "d"});
  EXPECT_EQ(settings.backgroundStars, kTrue);
  EXPECT_EQ(run.menuStarReset, (before + 21) % 192);
  Run({"w", "w", "w", "d"});
  EXPECT_EQ(run.menuStarReset, (before + 21) % 192) << "turning them off moves nothing";
}

TEST_F(SettingsScreenTest, TheScreenModeChangesAtOnce) {
  UseMode(1);
  host.KeepAllFrames(true);
  // The mode index starts at 1, and "d" on row 2 wraps it to 0 because there are only two modes.
  // The switch happens while the screen is still open.
  Run({"s", "s", "d"});
  EXPECT_EQ(settings.screenModeIndex, 0);
  EXPECT_EQ(ScreenMode(), 7);
  // The picture after the change is already 320 x 200, on the same row.
  const auto& frames = host.frames();
  ASSERT_GE(frames.size(), 4u);
  EXPECT_EQ(frames.back().width, 320);
  EXPECT_EQ(Row(screens.back(), 6), " > Screen mode:      [1/2] 320x200");
  // After the switch the text is 40 columns wide, matching the 320-pixel width of the frame.
  EXPECT_EQ(run.textColumns, 40);
  host.KeepAllFrames(false);
  // "a" from index 0 wraps back to 1.
  Run({"s", "s", "a"});
  EXPECT_EQ(settings.screenModeIndex, 1);
  EXPECT_EQ(ScreenMode(), 9);
}

TEST_F(SettingsScreenTest, TheRowWrapsAndDoneLeavesWithAnyChangeKey) {
  for (const std::string& k :
       {std::string(" "), keys::kEnter, std::string("a"), keys::kLeft, std::string("d")}) {
    screens.clear();
    // "w" wraps the marker to Done, and any of these keys there ends the screen without a "q", so
    // Done is the last row marked.
    Run({"w", k}, false);
    EXPECT_EQ(MarkedRow(screens.back()), 11);
  }
  for (const std::string& k : {keys::kEsc, std::string("q")}) {
    // Both Esc and "q" leave the screen on the first picture.
    host.AfterPresents(1).Key(k);
    SettingsScreen();
  }
  screens.clear();
  // Down from Done wraps to row 0, and the next "s" reaches row 1.
  Run({"w", "s", "s"});
  EXPECT_EQ(MarkedRow(screens.back()), 1);
}

TEST_F(SettingsScreenTest, HeldStickAndButtonsActOnlyAfterBeingLetGo) {
  // The stick is held up and the first button is down as the screen opens, and neither may act
  // until released. Only after centring does a down move reach row 1, and the button pressed while
  // the stick is still down toggles that row once.
  run.buttonsSeenReleased = kTrue;
  // Held up and the first button down as the screen opens.
  SetJoystickState(true, 128, 0, true, false);
  screens.clear();
  host.AfterPresents(5).SetJoystick(128, 128);
  host.AfterPresents(3).SetJoystick(128, 255);        // down once
  host.AfterPresents(5).SetJoystick(128, 255, true);  // row 1 +1, held
  host.AfterPresents(5).SetJoystick(128, 128);
  host.AfterPresents(3).Key("q");
  SettingsScreen();
  // Picture 3 comes while the stick is still held up, and the marker has not moved.
  EXPECT_EQ(MarkedRow(screens[3]), 0) << "the held stick did not move the row";
  EXPECT_EQ(settings.soundEnabled, kTrue) << "the held button changed nothing";
  EXPECT_EQ(MarkedRow(screens.back()), 1);
  EXPECT_EQ(settings.incrementalThrottle, kTrue) << "toggled once";

  // The first button adds, the second subtracts, and they share the latch.
  settings.shipColour = 5;
  // Four down-and-centre pulses take the freshly opened screen from row 0 to row 4, Ship colour.
  for (int i = 0; i < 4; ++i) {
    host.AfterPresents(3).SetJoystick(128, 255);
    host.AfterPresents(3).SetJoystick(128, 128);
  }
  // The first button adds 1, giving 6. The second button pressed while the first is held does
  // nothing, because both buttons share one latch that clears only when both are up. Each later
  // press of the second button, and then the stick pushed left (x 0), subtracts 1.
  host.AfterPresents(3).SetJoystick(128, 128, true);
  host.AfterPresents(3).SetJoystick(128, 128, true, true);  // still latched
  host.AfterPresents(3).SetJoystick(128, 128);
  host.AfterPresents(3).SetJoystick(128, 128, false, true);
  host.AfterPresents(3).SetJoystick(128, 128);
  host.AfterPresents(3).SetJoystick(128, 128, false, true);
  host.AfterPresents(3).SetJoystick(128, 128);
  host.AfterPresents(3).SetJoystick(0, 128);
  host.AfterPresents(3).SetJoystick(128, 128);
  host.AfterPresents(3).Key("q");
  SettingsScreen();
  EXPECT_EQ(settings.shipColour, 3) << "5 + 1 - 1 - 1 - 1";
}

TEST_F(SettingsScreenTest, LeavingAlwaysWritesTheSettingsFile) {
  const std::string file = DataPath("ZORAX.CFG");
  ASSERT_FALSE(HostFileExists(file));
  Run({});
  ASSERT_TRUE(HostFileExists(file)) << "written even though nothing changed";
  // With all settings at their defaults the written file is 184 bytes long.
  EXPECT_EQ(ReadHostFile(file).size(), 184u);
  // Four "s" presses reach the colour row, where "d" takes the default colour up by one to 3.
  // Seven "w" presses from row 4 then wrap round to row 9, where "d" turns the stars off.
  Run({"s", "s", "s", "s", "d", "w", "w", "w", "w", "w", "w", "w", "d"});
  std::string text = ReadHostFile(file);
  // Each value sits on its own CRLF line under its name, written with a space on either side.
  EXPECT_NE(text.find("COLOUR\r\n 3 \r\n"), std::string::npos);
  EXPECT_NE(text.find("BACKGROUND_STARS\r\n 0 \r\n"), std::string::npos);
}

TEST_F(SettingsScreenTest, ValuesOutsideTheirRangesAreNamedAndComeBackIntoRange) {
  settings.shipModel = 40;
  settings.shipColour = 16;
  settings.screenModeIndex = 5;
  settings.unlockedShips = 3;
  Run({});
  const std::string& s = screens.back();
  // An out-of-range index is still shown one higher, as "[6/2]", with "Unknown" for the mode.
  EXPECT_EQ(Row(s, 6), "   Screen mode:      [6/2] Unknown");
  EXPECT_EQ(Row(s, 7), "   Ship model:       Unknown");
  EXPECT_EQ(Row(s, 8), "   Ship colour:      Colour 16");

  // One step brings each straight back into its range.
  Run({"s", "s", "d", "s", "d", "s", "a"});
  EXPECT_EQ(settings.screenModeIndex, 0);
  EXPECT_EQ(settings.shipModel, 1);
  EXPECT_EQ(settings.shipColour, 15);

  settings.shipModel = -7;
  settings.shipColour = -300;
  settings.unlockedShips = -2;
  Run({});
  EXPECT_EQ(Row(screens.back(), 7), "   Ship model:       Unknown");
  EXPECT_EQ(Row(screens.back(), 8), "   Ship colour:      Colour -300");
  // A negative count takes the place of the space that sits before a positive number, so -2
  // appears as "Unlocked-1" with no gap.
  EXPECT_EQ(Row(screens.back(), 24), std::string(10, ' ') + "Unlocked-1/12 ships.");
  Run({"s", "s", "s", "d"});
  EXPECT_EQ(settings.shipModel, 0);
}

}  // namespace
}  // namespace zorax
