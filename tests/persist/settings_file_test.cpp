// ZORAX.CFG: the exact bytes of a save, the loader's reading of keys and
// values, values that would reach outside a table, and saves that a full
// disk or a killed program cannot tear.
#include "persist/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "persist/persist_support.h"

namespace zorax {
namespace {

using SettingsFileTest = PersistTest;

const std::string kDefaultFile =
    "SOUND\r\n-1 \r\n"
    "SCREEN\r\n 0 \r\n"
    "THROTTLE\r\nDIRECT\r\n"
    "MODEL\r\n 0 \r\n"
    "COLOUR\r\n 2 \r\n"
    "UNLOCK\r\n 0 \r\n"
    "INVERT_X_AXIS\r\n 0 \r\n"
    "INVERT_Y_AXIS\r\n 0 \r\n"
    "SWAP_JOY_BUTTONS\r\n 0 \r\n"
    "DEADZONES\r\n 10 \r\n"
    "BACKGROUND_STARS\r\n-1 \r\n";

struct Field {
  const char* name;
  i16 Settings::*member;
};
const Field kFields[] = {
    {"soundEnabled", &Settings::soundEnabled},
    {"screenModeIndex", &Settings::screenModeIndex},
    {"incrementalThrottle", &Settings::incrementalThrottle},
    {"shipModel", &Settings::shipModel},
    {"shipColour", &Settings::shipColour},
    {"unlockedShips", &Settings::unlockedShips},
    {"invertXAxis", &Settings::invertXAxis},
    {"invertYAxis", &Settings::invertYAxis},
    {"swapJoyButtons", &Settings::swapJoyButtons},
    {"deadzonePercent", &Settings::deadzonePercent},
    {"backgroundStars", &Settings::backgroundStars},
};

TEST_F(SettingsFileTest, NoFileKeepsTheDefaultsAndTheDefaultRecordSavesAsThe184ByteFile) {
  LoadSettings();
  EXPECT_FALSE(HostFileExists(CfgPath())) << "loading creates nothing";
  const Settings defaults;
  for (const Field& f : kFields) EXPECT_EQ(settings.*f.member, defaults.*f.member) << f.name;

  SaveSettings();
  std::string bytes = ReadHostFile(CfgPath());
  EXPECT_EQ(bytes.size(), 184u);
  EXPECT_EQ(bytes, kDefaultFile);
}

TEST_F(SettingsFileTest, EveryFieldSurvivesASaveAndALoad) {
  Settings changed;
  changed.soundEnabled = 0;
  changed.screenModeIndex = 1;
  changed.incrementalThrottle = -1;
  changed.shipModel = 7;
  changed.shipColour = 15;
  changed.unlockedShips = 9;
  changed.invertXAxis = -1;
  changed.invertYAxis = -1;
  changed.swapJoyButtons = -1;
  changed.deadzonePercent = 100;
  changed.backgroundStars = 0;
  settings = changed;
  SaveSettings();
  EXPECT_NE(ReadHostFile(CfgPath()).find("THROTTLE\r\nINCREMENTAL\r\n"), std::string::npos);
  EXPECT_NE(ReadHostFile(CfgPath()).find("DEADZONES\r\n 100 \r\n"), std::string::npos);

  settings = Settings{};
  LoadSettings();
  for (const Field& f : kFields) EXPECT_EQ(settings.*f.member, changed.*f.member) << f.name;
}

// One file, one field it should change; every other field keeps its default.
struct LoadCase {
  const char* file;
  i16 Settings::*member;
  i16 expected;
};

TEST_F(SettingsFileTest, LoaderReadsKeysExactlyAndTheNumberAtTheStartOfTheValueLine) {
  const LoadCase cases[] = {
      {"DEADZONES\r\n25\r\n", &Settings::deadzonePercent, 25},
      // Keys are exact and case-sensitive; a skipped key takes its value
      // line with it.
      {"deadzones\r\n25\r\n", &Settings::deadzonePercent, 10},
      {"DEADZONES \r\n25\r\n", &Settings::deadzonePercent, 10},
      {"NOISE\r\nDEADZONES\r\nDEADZONES\r\n30\r\n", &Settings::deadzonePercent, 30},
      // Any order; the last of repeated keys wins.
      {"DEADZONES\r\n25\r\nCOLOUR\r\n2\r\nDEADZONES\r\n40\r\n", &Settings::deadzonePercent, 40},
      // Rounded half to even.
      {"COLOUR\r\n2.5\r\n", &Settings::shipColour, 2},
      {"COLOUR\r\n3.5\r\n", &Settings::shipColour, 4},
      {"COLOUR\r\n-0.4\r\n", &Settings::shipColour, 0},
      {"COLOUR\r\nblue\r\n", &Settings::shipColour, 0},
      {"COLOUR\r\n\r\n", &Settings::shipColour, 0},
      // Blanks before the number, a sign, a fraction, an exponent; reading
      // stops at the first character that cannot continue the number.
      {"MODEL\r\n   +7 ships\r\n", &Settings::shipModel, 7},
      {"MODEL\r\n-1.5e1\r\n", &Settings::shipModel, -15},
      {"MODEL\r\n.25E+2x\r\n", &Settings::shipModel, 25},
      {"MODEL\r\n3e\r\n", &Settings::shipModel, 3},
      {"MODEL\r\n3e+\r\n", &Settings::shipModel, 3},
      {"MODEL\r\n- 3\r\n", &Settings::shipModel, 0},
      {"MODEL\r\ninf\r\n", &Settings::shipModel, 0},
      {"MODEL\r\n0x1F\r\n", &Settings::shipModel, 0},
      // Beyond the 16-bit range: held at the nearer end.
      {"MODEL\r\n40000\r\n", &Settings::shipModel, 32767},
      {"MODEL\r\n-1e300\r\n", &Settings::shipModel, -32768},
      {"MODEL\r\n1e999\r\n", &Settings::shipModel, 32767},
      {"MODEL\r\n99999999999999999999999\r\n", &Settings::shipModel, 32767},
      // Flags: any non-zero number is on (-1).
      {"SOUND\r\n0\r\n", &Settings::soundEnabled, 0},
      {"SOUND\r\n1\r\n", &Settings::soundEnabled, -1},
      {"SOUND\r\n0.001\r\n", &Settings::soundEnabled, -1},
      {"SOUND\r\nyes\r\n", &Settings::soundEnabled, 0},
      {"BACKGROUND_STARS\r\n 0 \r\n", &Settings::backgroundStars, 0},
      {"INVERT_X_AXIS\r\n-5\r\n", &Settings::invertXAxis, -1},
      {"INVERT_Y_AXIS\r\n2\r\n", &Settings::invertYAxis, -1},
      {"SWAP_JOY_BUTTONS\r\n-1 \r\n", &Settings::swapJoyButtons, -1},
      // The throttle is a word, matched exactly.
      {"THROTTLE\r\nINCREMENTAL\r\n", &Settings::incrementalThrottle, -1},
      {"THROTTLE\r\nincremental\r\n", &Settings::incrementalThrottle, 0},
      {"THROTTLE\r\nINCREMENTAL \r\n", &Settings::incrementalThrottle, 0},
      {"THROTTLE\r\n-1\r\n", &Settings::incrementalThrottle, 0},
      // Values that would reach outside a table give the default; a model
      // that does not exist is kept (it is drawn with the stand-in shape).
      {"SCREEN\r\n1\r\n", &Settings::screenModeIndex, 1},
      {"SCREEN\r\n2\r\n", &Settings::screenModeIndex, 0},
      {"SCREEN\r\n-1\r\n", &Settings::screenModeIndex, 0},
      {"COLOUR\r\n15\r\n", &Settings::shipColour, 15},
      {"COLOUR\r\n16\r\n", &Settings::shipColour, 2},
      {"COLOUR\r\n-1\r\n", &Settings::shipColour, 2},
      {"DEADZONES\r\n0\r\n", &Settings::deadzonePercent, 0},
      {"DEADZONES\r\n101\r\n", &Settings::deadzonePercent, 10},
      {"DEADZONES\r\n-3\r\n", &Settings::deadzonePercent, 10},
      {"UNLOCK\r\n-2\r\n", &Settings::unlockedShips, 0},
      {"UNLOCK\r\n30\r\n", &Settings::unlockedShips, 30},
      {"MODEL\r\n12\r\n", &Settings::shipModel, 12},
      {"MODEL\r\n-1\r\n", &Settings::shipModel, -1},
      // Line ends other than CR LF, and a last value line without one.
      {"DEADZONES\n50\n", &Settings::deadzonePercent, 50},
      {"DEADZONES\r\n50", &Settings::deadzonePercent, 50},
  };
  const Settings defaults;
  for (const LoadCase& c : cases) {
    WriteHostFile(CfgPath(), c.file);
    settings = Settings{};
    LoadSettings();
    for (const Field& f : kFields) {
      i16 want = f.member == c.member ? c.expected : defaults.*f.member;
      EXPECT_EQ(settings.*f.member, want) << f.name << " after the file " << testing::PrintToString(c.file);
    }
  }
}

TEST_F(SettingsFileTest, AFlagReadAsOneIsWrittenBackAsMinusOne) {
  WriteHostFile(CfgPath(), "SOUND\r\n1\r\nBACKGROUND_STARS\r\n0\r\n");
  LoadSettings();
  SaveSettings();
  std::string bytes = ReadHostFile(CfgPath());
  EXPECT_EQ(bytes.substr(0, 12), "SOUND\r\n-1 \r\n");
  EXPECT_NE(bytes.find("BACKGROUND_STARS\r\n 0 \r\n"), std::string::npos);
}

TEST_F(SettingsFileTest, TheDataDirectoryIsZoraxDirElseDriveC) {
  {
    ScopedEnv unset("ZORAX_DIR", std::nullopt);
    EXPECT_EQ(DataDirectory(), "C:");
    SaveSettings();
  }
  {
    ScopedEnv empty("ZORAX_DIR", "");
    EXPECT_EQ(DataDirectory(), "C:");
  }
  EXPECT_EQ(ReadHostFile(driveC + "/ZORAX.CFG"), kDefaultFile);
  EXPECT_FALSE(HostFileExists(CfgPath()));
  {
    // The backslash is always added; a folder ending in one still works.
    ScopedEnv trailing("ZORAX_DIR", dataDir + "\\");
    SaveSettings();
  }
  EXPECT_EQ(ReadHostFile(CfgPath()), kDefaultFile);
}

// At start-up this ends the program on the fatal-error screen
// (tests/game/startup_test.cpp).
TEST_F(SettingsFileTest, ALastKeyWithoutItsValueLineFailsWith62) {
  WriteHostFile(CfgPath(), "SOUND\r\n0\r\nDEADZONES\r\n");
  EXPECT_EQ(ErrorOf([] { LoadSettings(); }), kInputPastEnd);
}

// The question that then asks to try again is the screens' (SaveSettingsAsking,
// tests/frontend/dialogs_test.cpp).
TEST_F(SettingsFileTest, AFailedOpenWritesNothingAndTellsTheCaller) {
  const std::string folder = dataDir + "/later";
  ScopedEnv missing("ZORAX_DIR", folder);
  EXPECT_FALSE(SaveSettings());
  EXPECT_EQ(run.lastError, kPathNotFound);
  EXPECT_FALSE(HostFileExists(folder));
  EXPECT_TRUE(screens.empty()) << "nothing is asked here";
  std::filesystem::create_directories(folder);
  settings.deadzonePercent = 42;
  EXPECT_TRUE(SaveSettings());
  EXPECT_EQ(run.lastError, 0);
  EXPECT_NE(ReadHostFile(folder + "/ZORAX.CFG").find("DEADZONES\r\n 42 \r\n"), std::string::npos);
}

// In a folder others may write in, a link at the file's name may have been
// put there by anyone: the load passes over it (the defaults stay) and the
// save fails as a refused file does, with 70, so the screens ask to try
// again; the link and the file it names stay as they are.
TEST_F(SettingsFileTest, ALinkInAFolderOthersMayWriteInIsRefusedAs70) {
  const std::string elsewhere = rootDir + "/elsewhere";
  std::filesystem::create_directories(elsewhere);
  WriteHostFile(elsewhere + "/precious", "DEADZONES\r\n 77 \r\n");
  std::filesystem::permissions(dataDir, std::filesystem::perms::all);
  std::filesystem::create_symlink(elsewhere + "/precious", CfgPath());
  LoadSettings();
  EXPECT_EQ(run.lastError, kPermissionDenied);
  EXPECT_EQ(settings.deadzonePercent, 10);
  settings.deadzonePercent = 42;
  EXPECT_FALSE(SaveSettings());
  EXPECT_EQ(run.lastError, kPermissionDenied);
  EXPECT_EQ(ReadHostFile(elsewhere + "/precious"), "DEADZONES\r\n 77 \r\n");
  EXPECT_EQ(std::filesystem::read_symlink(CfgPath()), elsewhere + "/precious");
}

TEST_F(SettingsFileTest, AFullDiskEndsTheSaveWithDiskFullAndKeepsTheOldFile) {
  const std::string old = "DEADZONES\r\n 33 \r\n";
  WriteHostFile(CfgPath(), old);
  int error = 0;
  {
    DiskFullAfter full(100);
    error = ErrorOf([] { SaveSettings(); });
  }
  EXPECT_EQ(error, kDiskFull);
  EXPECT_EQ(ReadHostFile(CfgPath()), old);
  // Nothing half-written is left beside it.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dataDir)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(SettingsFileTest, AProgramKilledWhileSavingLeavesAWholeOldOrNewFile) {
  WriteHostFile(CfgPath(), kDefaultFile);
  std::string other;
  {
    settings.deadzonePercent = 55;
    settings.incrementalThrottle = kTrue;
    SaveSettings();
    other = ReadHostFile(CfgPath());
    WriteHostFile(CfgPath(), kDefaultFile);
  }
  bool sawOther = false;
  KillWhileSaving(
      [](int round) {
        settings = Settings{};
        if (round % 2 == 0) {
          settings.deadzonePercent = 55;
          settings.incrementalThrottle = kTrue;
        }
        SaveSettings();
      },
      CfgPath(), 20,
      [&](const std::string& bytes) {
        EXPECT_TRUE(bytes == kDefaultFile || bytes == other) << testing::PrintToString(bytes);
        sawOther = sawOther || bytes == other;
      });
  EXPECT_TRUE(sawOther) << "no save landed";
}

}  // namespace
}  // namespace zorax
