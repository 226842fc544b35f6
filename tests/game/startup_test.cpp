// Start-up: the tables it fills, the stars that repeat on every run, and the
// fatal-error screen that ends a failed run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/state.h"
#include "game/startup.h"
#include "machine/platform.h"
#include "support/state_fixture.h"

namespace zorax {
namespace {

class StartUpTest : public StateTest {};

TEST_F(StartUpTest, FillsTheFixedTablesAndEntersTheFirstMode) {
  StartUp();
  const ScreenModeEntry& low = run.screenModeTable[0];
  const ScreenModeEntry& high = run.screenModeTable[1];
  EXPECT_EQ(low.mode, 7);
  EXPECT_EQ(high.mode, 9);
  EXPECT_EQ(high.cellHeight, 14);
  EXPECT_EQ(high.textColumns, 80);
  EXPECT_EQ(low.pageCopy, 1);
  EXPECT_EQ(low.label, "320x200" + std::string(25, ' '));

  EXPECT_EQ(run.colourNames[0], "Black");
  EXPECT_EQ(run.colourNames[12], "Light Red");
  EXPECT_EQ(run.colourNames[15], "White");
  EXPECT_EQ(run.iconBitmaps[1][4], 116);
  EXPECT_EQ(run.iconBitmaps[6][3], 253);
  EXPECT_EQ(run.shipModelNames[2], "M\x81n or Bust");
  EXPECT_EQ(run.gameTypeNames[2], "Distance Challenge");
  EXPECT_EQ(run.fadeColours[1], 8);
  for (const Star& s : run.menuStars) EXPECT_EQ(s.z, -1);

  EXPECT_EQ(ScreenMode(), 7);
  EXPECT_EQ(run.playWidth, 320);
  EXPECT_EQ(run.playHeight, 192);
  EXPECT_EQ(run.textColumns, 40);
}

TEST_F(StartUpTest, FieldStarsRepeatOnEveryRunWhileLaterNumbersDiffer) {
  host.SetTimeOfDay(10 * 3600);
  StartUp();
  auto first = run.fieldStars;
  float afterFirst = RandomUnit();

  PlatformInit(host);
  host.SetTimeOfDay(15 * 3600 + 7);
  StartUp();
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(run.fieldStars[i].x, first[i].x);
    EXPECT_EQ(run.fieldStars[i].y, first[i].y);
    EXPECT_EQ(run.fieldStars[i].z, first[i].z);
    EXPECT_GE(run.fieldStars[i].z, 0.25f);
    EXPECT_LT(run.fieldStars[i].z, 1.0f);
  }
  EXPECT_NE(RandomUnit(), afterFirst);
}

TEST_F(StartUpTest, StartUpReadsTheSettingsBeforeEnteringTheModeAndTheScoresOverTheDefaults) {
  WriteHostFile(DataPath("ZORAX.CFG"), "SCREEN\r\n1\r\nUNLOCK\r\n15\r\n");
  WriteHostFile(DataPath("ZORAX.SCO"), "1\r\n1,1\r\n2026-01-02 03:04\r\n 900 \r\nPILOT\r\n");
  StartUp();
  EXPECT_EQ(ScreenMode(), 9);
  EXPECT_EQ(run.textColumns, 80);
  EXPECT_EQ(settings.unlockedShips, 11);
  EXPECT_EQ(run.highScores[1][0].points, 900);
  EXPECT_EQ(run.highScores[1][0].name, "PILOT         ");
  EXPECT_EQ(run.highScores[1][1].points, 148);
  EXPECT_EQ(run.highScores[0][0].points, 159);
}

// A file that ends before what it announces fails outside the bracket, so
// the start ends on the fatal-error screen.
TEST_F(StartUpTest, AFileThatEndsEarlyEndsTheStartOnTheFatalErrorScreenWith62) {
  struct Case {
    const char* name;
    const char* contents;
  };
  const Case cases[] = {
      {"ZORAX.CFG", "SOUND\r\n0\r\nDEADZONES\r\n"},  // a last key without its value line
      {"ZORAX.SCO", "3\r\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(DataPath("ZORAX.CFG"));
    std::filesystem::remove(DataPath("ZORAX.SCO"));
    WriteHostFile(DataPath(c.name), c.contents);
    HeadlessHost fresh;
    testing::internal::CaptureStderr();
    int status = RunProgram(fresh);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1) << c.name;
    EXPECT_NE(err.find("Fatal error!"), std::string::npos) << c.name;
    EXPECT_NE(err.find("Error code: 62\n"), std::string::npos) << c.name << ": " << err;
    EXPECT_EQ(ScreenMode(), 0) << c.name;
  }
}

// Things at the data files' names that are no data file: a pipe (which
// would hold the start until someone wrote to it), a sparse file of 1 TB
// and /dev/zero behind a link (which would never end) are passed over at
// once as unreadable files: the start keeps the defaults, within 1 s.
TEST_F(StartUpTest, WhatIsNoDataFileIsPassedOverAtOnce) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;
  };
  const std::vector<Case> cases = {
      {"a pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"a sparse file of 1 TB",
       [](const std::string& path) {
         int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::ftruncate(fd, off_t{1} << 40), 0);
         ::close(fd);
       }},
      {"a link to /dev/zero",
       [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"ZORAX.CFG", "ZORAX.SCO"}) {
      std::filesystem::remove(DataPath(name));
      c.make(DataPath(name));
    }
    std::fflush(nullptr);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::alarm(1);
      StartUp();
      bool defaults = settings.shipColour == 2 && settings.deadzonePercent == 10 &&
                      run.highScores[0][0].points == 159 && run.highScores[2][15].points == 7;
      ::_exit(defaults ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "still starting after 1 s";
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << "the defaults stay";
    }
  }
}

// A host whose display breaks once the game is in a graphics mode.
class BrokenDisplayHost : public HeadlessHost {
 public:
  void Present(const std::uint8_t* pixels, int width, int height) override {
    if (width == 320) throw PlatformError(kDeviceIoError);
    HeadlessHost::Present(pixels, width, height);
  }
};

TEST_F(StartUpTest, AFailureEndsOnTheFatalErrorScreenWithStatusOne) {
  BrokenDisplayHost broken;
  testing::internal::CaptureStderr();
  int status = RunProgram(broken);
  std::string err = testing::internal::GetCapturedStderr();

  const std::string expected =
      "\n"
      " Fatal error!\n"
      "\n"
      "  Error code: 57\n"
      "\n"
      "  Contact @zorax_example on Twitter for help.\n";
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, expected);
  EXPECT_EQ(TextScreenUtf8(), expected);
  EXPECT_EQ(ScreenMode(), 0);
  // The text screen reached the display: 80 x 25 cells of 8 x 16.
  EXPECT_EQ(broken.lastFrame().width, 640);
  EXPECT_EQ(broken.lastFrame().height, 400);
}

}  // namespace
}  // namespace zorax
