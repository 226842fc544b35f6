// The command language: rotated steps with the aspect of each mode, the
// fractions carried between steps, prefixes, colours and malformed strings.
#include "render/draw_commands.h"

#include <string>

#include "render_fixture.h"

namespace zorax {
namespace {

class DrawCommandsTest : public RenderTest {};

struct WorkedExample {
  int mode;
  const char* commands;  // after an absolute move to (100, 100)
  int endX, endY;
};

class DrawCommandsExampleTest : public DrawCommandsTest,
                                public ::testing::WithParamInterface<WorkedExample> {};

// A rotated step of 10 pixels, with the aspect factor of each mode, ends on
// these pixels; the stroke reaches them from (100, 100).
TEST_P(DrawCommandsExampleTest, RotatedStepEndsOnThePixelOfTheMode) {
  const WorkedExample& example = GetParam();
  EnterMode(example.mode);
  DrawCommands("BM100,100 C15");
  DrawCommands(example.commands);
  EXPECT_EQ(LastPoint().x, example.endX);
  EXPECT_EQ(LastPoint().y, example.endY);
  EXPECT_EQ(PointColour(example.endX, example.endY), 15);
  EXPECT_EQ(PointColour(100, 100), 15);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, DrawCommandsExampleTest,
    ::testing::Values(WorkedExample{7, "TA90 U10", 88, 100}, WorkedExample{7, "TA90 R10", 100, 92},
                      WorkedExample{7, "TA180 U10", 100, 110}, WorkedExample{7, "TA180 R10", 90, 100},
                      WorkedExample{9, "TA90 U10", 86, 100}, WorkedExample{9, "TA90 R10", 100, 93},
                      // Before any turn angle a step is taken as it stands.
                      WorkedExample{7, "R10", 110, 100}, WorkedExample{9, "R10", 110, 100},
                      WorkedExample{7, "TA0 E7", 107, 93},
                      // Any run of signs, blanks anywhere, either case.
                      WorkedExample{7, "u-1 0", 100, 110}, WorkedExample{7, "U--10", 100, 90},
                      WorkedExample{7, "d + - + 3", 100, 97}, WorkedExample{7, "m + 5 , - 7", 105, 93},
                      WorkedExample{9, "M 20,30", 20, 30}, WorkedExample{7, "\tR5\tg2", 103, 102}));

TEST_F(DrawCommandsTest, FractionsCarryFromStepToStep) {
  // At turn angle 90 in mode 7 a right step of 1 rises 0.832 pixel: from the
  // middle of the pixel three of them rise 2 pixels, not 3.
  DrawCommands("BM100,100 TA90 R1 R1 R1");
  EXPECT_EQ(LastPoint().y, 98);
  // The fractions and the turn angle carry over into the next string.
  DrawCommands("R1 R1");
  EXPECT_EQ(LastPoint().y, 96);
}

TEST_F(DrawCommandsTest, BlankAbsoluteMoveThenZeroStepDrawsOnePoint) {
  DrawCommands("C14 BM50,60");
  EXPECT_EQ(CountColour(14), 0);
  DrawCommands("U0");
  EXPECT_EQ(CountColour(14), 1);
  EXPECT_EQ(PointColour(50, 60), 14);
}

TEST_F(DrawCommandsTest, PrefixesApplyToTheNextMoveOnly) {
  DrawCommands("C4 BM10,10 BR5 R5");
  EXPECT_EQ(PointColour(14, 10), 0);
  EXPECT_EQ(PointColour(15, 10), 4);
  EXPECT_EQ(PointColour(20, 10), 4);
  // "N" draws the stroke but leaves the pen where it was.
  DrawCommands("ND10 R3");
  EXPECT_EQ(PointColour(20, 20), 4);
  EXPECT_EQ(PointColour(23, 10), 4);
  EXPECT_EQ(PointColour(23, 11), 0);
  EXPECT_EQ(LastPoint().x, 23);
  EXPECT_EQ(LastPoint().y, 10);
}

TEST_F(DrawCommandsTest, StringStartsFromTheLastPointReferenced) {
  DrawLine(30, 40, 60, 70, 1);
  DrawCommands("C2 R4");
  EXPECT_EQ(PointColour(64, 70), 2);
  EXPECT_EQ(LastPoint().x, 64);
}

TEST_F(DrawCommandsTest, NegativeTurnAngleIsTakenPlus360) {
  DrawCommands("C15 BM100,100 TA-90 U10");
  std::vector<std::uint8_t> negative = Page();
  Point end = LastPoint();
  ClearScreen();
  DrawCommands("BM100,100 TA270 U10");
  EXPECT_EQ(Page(), negative);
  EXPECT_EQ(LastPoint().x, end.x);
  EXPECT_EQ(LastPoint().x, 112);
  // The dish of the satellite writes its negative angle after a plus sign.
  ClearScreen();
  DrawCommands("BM100,100 TA+-13 U10");
  std::vector<std::uint8_t> signRun = Page();
  ClearScreen();
  DrawCommands("BM100,100 TA347 U10");
  EXPECT_EQ(Page(), signRun);
  // The whole range is accepted at both ends.
  EXPECT_NO_THROW(DrawCommands("TA360 TA-360 TA0"));
}

TEST_F(DrawCommandsTest, ModeChangeForgetsTheTurnAngle) {
  DrawCommands("BM100,100 TA90");
  EnterMode(9);
  DrawCommands("BM100,100 U10");
  EXPECT_EQ(LastPoint().x, 100);
  EXPECT_EQ(LastPoint().y, 90);
}

TEST_F(DrawCommandsTest, ColourStaysUntilChanged) {
  DrawCommands("C9 BM5,5 R2");
  DrawCommands("R2");
  EXPECT_EQ(PointColour(9, 5), 9);
}

// SetColour is the colour of printed text and of command strings; a "C"
// gives the pen another until the next SetColour, and leaves the text's
// colour alone. Entering a mode starts both at White.
TEST_F(DrawCommandsTest, SetColourIsThePenColourUntilACommandStringSetsAnother) {
  SetColour(4);
  DrawCommands("BM10,10 R5");
  EXPECT_EQ(PointColour(15, 10), 4) << "drawn in the colour SetColour gave";
  DrawCommands("C2 R5");
  EXPECT_EQ(PointColour(20, 10), 2);
  EXPECT_EQ(ForegroundColour(), 4) << "a C does not colour printed text";
  DrawCommands("R5");
  EXPECT_EQ(PointColour(25, 10), 2) << "the pen keeps the C's colour";
  SetColour(14);
  DrawCommands("R5");
  EXPECT_EQ(PointColour(30, 10), 14) << "until the next SetColour";
  EnterMode(9);
  DrawCommands("BM10,10 R5");
  EXPECT_EQ(PointColour(15, 10), 15) << "a new mode starts White";
}

TEST_F(DrawCommandsTest, FiveDigitsOnlyAtTheEnd) {
  EXPECT_NO_THROW(DrawCommands("BM0,0 BR12345"));
  EXPECT_NO_THROW(DrawCommands("BM0,0 BR12345  "));
  EXPECT_NO_THROW(DrawCommands("BM0,0 BR1234 BU1"));
  EXPECT_NO_THROW(DrawCommands("BM0,00010"));
}

TEST_F(DrawCommandsTest, HugeStepsStayFarOffTheScreen) {
  // The pen keeps to a bounded range however far it is sent.
  for (int i = 0; i < 10; ++i) DrawCommands("C15 R9999 D9999");
  DrawCommands("TA45 M+9999,+9999 U9999");
  EXPECT_GT(CountColour(15), 0);
  DrawCommands("BM0,0 BL99999");
  EXPECT_LE(LastPoint().x, 0);
}

struct MalformedCase {
  const char* commands;
  const char* why;
};

class DrawCommandsMalformedTest : public DrawCommandsTest,
                                  public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(DrawCommandsMalformedTest, FailsWithIllegalFunctionCall) {
  const MalformedCase& c = GetParam();
  try {
    DrawCommands(c.commands);
    FAIL() << "accepted \"" << c.commands << "\" (" << c.why << ")";
  } catch (const PlatformError& e) {
    EXPECT_EQ(e.code(), kIllegalFunctionCall) << c.commands;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DrawCommandsMalformedTest,
    ::testing::Values(
        MalformedCase{"Q", "not a command"}, MalformedCase{"U10;R5", "nor is a separator"},
        MalformedCase{"S4", "scaling is not supported"}, MalformedCase{"C", "a colour needs a number"},
        MalformedCase{"C R5", "a colour needs a number"}, MalformedCase{"C16", "no such colour in the mode"},
        MalformedCase{"C-1", "no such colour in the mode"}, MalformedCase{"TA", "an angle needs a number"},
        MalformedCase{"T45", "only TA is a turn"}, MalformedCase{"TA361", "outside -360..360"},
        MalformedCase{"TA-361", "outside -360..360"}, MalformedCase{"U12345R", "five digits not at the end"},
        MalformedCase{"U123456", "six digits"}, MalformedCase{"M00010,0", "leading zeros count"},
        MalformedCase{"U-", "signs without digits"}, MalformedCase{"U-R", "signs without digits"},
        MalformedCase{"M10", "no comma"}, MalformedCase{"M10,", "no second number"},
        MalformedCase{"M,5", "no first number"}, MalformedCase{"M+1;2", "no comma"},
        MalformedCase{"U,5", "a comma is no number"}));

TEST_F(DrawCommandsTest, TextModeHasNoPen) {
  // Outside the two graphics modes there is nothing to draw on.
  SetScreen(0, 0, 0);
  try {
    DrawCommands("U1");
    FAIL() << "drew in text mode";
  } catch (const PlatformError& e) {
    EXPECT_EQ(e.code(), kIllegalFunctionCall);
  }
}

}  // namespace
}  // namespace zorax
