// Display modes and the text-layout helpers: metrics, centring, padding.
#include <gtest/gtest.h>

#include "core/state.h"
#include "machine/platform.h"
#include "render/screen_mode.h"
#include "render_fixture.h"

namespace zorax {
namespace {

// Derives from StateTest rather than RenderTest, so no mode is entered and no clock is fixed; each
// test picks its own mode through settings.screenModeIndex and SetDisplayMode.
class ScreenModeTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    StartDrawing();
  }
};

TEST_F(ScreenModeTest, TheHighModeHasItsOwnMetrics) {
  settings.screenModeIndex = 1;
  SetDisplayMode();
  EXPECT_EQ(ScreenMode(), 9);
  EXPECT_EQ(run.playWidth, 640);
  // 350 rows less one 14-pixel text row, which is left below the playfield for the status line.
  EXPECT_EQ(run.playHeight, 336);
  EXPECT_EQ(run.cellHeight, 14);
  EXPECT_EQ(CursorRow(), 1);
}

// The blank count is (columns minus length) / 2, rounded half to even: 15 characters on 40 columns
// give 12.5, so 12; 37 characters give 1.5, so 2.
TEST_F(ScreenModeTest, PrintCenteredRoundsTheBlankCountHalfToEven) {
  struct Case {
    int mode;
    std::string text;
    int blanks;
  } cases[] = {
      {0, "Level complete!", 12},
      {0, "You died!  Press any key to continue.", 2},
      {0, std::string(38, 'x'), 1},
      {0, "", 20},
      {1, "Level complete!", 32},
      {1, "", 40},
  };
  for (const Case& c : cases) {
    settings.screenModeIndex = static_cast<i16>(c.mode);
    SetDisplayMode();
    Locate(5, 1);
    PrintCentered(c.text);
    EXPECT_EQ(CursorColumn(), 1 + c.blanks + static_cast<int>(c.text.size())) << c.text;
  }
}

TEST_F(ScreenModeTest, ATextWiderThanTheScreenIsAnIllegalCall) {
  // 41 characters on 40 columns still round to no blanks; 42 need -1.
  Locate(3, 1);
  // (40 - 41) / 2 is -0.5, which rounds to 0 and is accepted.
  PrintCentered(std::string(41, 'x'));
  try {
    PrintCentered(std::string(42, 'x'));
    FAIL() << "no error";
  } catch (const PlatformError& e) {
    EXPECT_EQ(e.code(), kIllegalFunctionCall);
  }
}

TEST_F(ScreenModeTest, PadFieldFillsButNeverCuts) {
  // NumberText keeps a leading blank for the sign, so " 3" gets two trailing blanks and " 12345"
  // is left whole.
  EXPECT_EQ(PadField(NumberText(3), 4), " 3  ");
  EXPECT_EQ(PadField(NumberText(12345), 4), " 12345");
  EXPECT_EQ(PadField(NumberText(120), 3), " 120");
}

TEST_F(ScreenModeTest, PresentFrameCopiesOnlyWhenTheModeUsesTwoPages) {
  long before = host.presentCount();
  PresentFrame();
  EXPECT_EQ(host.presentCount(), before + 1);
  // Entry 0 is the mode in use here; with pageCopy 0, PresentFrame no longer copies, so the count
  // stays the same.
  run.screenModeTable[0].pageCopy = 0;
  PresentFrame();
  EXPECT_EQ(host.presentCount(), before + 1);
}

}  // namespace
}  // namespace zorax
