// The display: modes and pages, presentation at the retrace, printing with the
// wrap rule and scrolling, lines, boxes, circles and arcs, clipping, text mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "machine/font_data.h"
#include "machine/internal.h"
#include "machine/platform.h"

namespace zorax {
namespace {

// A machine with a virtual clock that only Sleep moves, keeping every
// picture it is shown.
class FakeDisplayHost : public Host {
 public:
  struct Frame {
    int width, height;
    std::vector<std::uint8_t> pixels;
    double time;
  };
  void Present(const std::uint8_t* pixels, int width, int height) override {
    frames.push_back(Frame{width, height, std::vector<std::uint8_t>(pixels, pixels + width * height), now});
  }
  void PumpEvents() override {}
  double SteadySeconds() override { return now; }
  double LocalSeconds() override { return 0; }
  void Sleep(double seconds) override { now += seconds; }
  void Tone(double, double) override {}

  double now = 1000.0;
  std::vector<Frame> frames;
};

template <typename F>
int ErrorOf(F&& call) {
  try {
    call();
  } catch (const PlatformError& e) {
    return e.code();
  }
  return 0;
}

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { PlatformInit(host); }

  // Enters a graphics mode the way the game does: draw on 0, show 1.
  void Graphics(int mode) {
    SetScreen(mode, 0, 1);
    SetTextGrid(mode == 7 ? 40 : 80, 25);
  }

  std::set<std::pair<int, int>> SetPixels() {
    std::set<std::pair<int, int>> set;
    for (int y = 0; y < ScreenHeight(); ++y) {
      for (int x = 0; x < ScreenWidth(); ++x) {
        if (PointColour(x, y) != 0) set.insert({x, y});
      }
    }
    return set;
  }

  // The lines of TextScreenUtf8, one per row, padded to `rows`; in the
  // graphics modes after showing the drawing page.
  std::vector<std::string> ScreenLines(int rows = 25) {
    if (ScreenMode() != 0) CopyPage(0, 1);
    std::vector<std::string> lines;
    std::string text = TextScreenUtf8(), line;
    for (char c : text) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    lines.resize(rows);
    return lines;
  }

  FakeDisplayHost host;
};

TEST_F(DisplayTest, ModesHaveTheirSizesAndRejectWhatDoesNotExist) {
  struct {
    int mode, width, height, columns;
  } modes[] = {{7, 320, 200, 40}, {9, 640, 350, 80}, {0, 640, 400, 80}};
  for (auto m : modes) {
    SetScreen(m.mode, 0, 0);
    EXPECT_EQ(ScreenMode(), m.mode);
    EXPECT_EQ(ScreenWidth(), m.width);
    EXPECT_EQ(ScreenHeight(), m.height);
    SetTextGrid(m.columns, 25);
    EXPECT_EQ(ErrorOf([&] { SetTextGrid(m.columns == 40 ? 80 : 40, 25); }), kIllegalFunctionCall);
    // Entering the mode shows its (blank) visible page.
    ASSERT_FALSE(host.frames.empty());
    EXPECT_EQ(host.frames.back().width, m.width);
    EXPECT_EQ(host.frames.back().height, m.height);
  }
  EXPECT_EQ(ErrorOf([] { SetScreen(8, 0, 0); }), kIllegalFunctionCall);
  EXPECT_EQ(ErrorOf([] { SetScreen(9, 2, 0); }), kIllegalFunctionCall);
  EXPECT_EQ(ErrorOf([] { SetScreen(9, 0, -1); }), kIllegalFunctionCall);
  // Drawing needs a graphics mode.
  SetScreen(0, 0, 0);
  EXPECT_EQ(ErrorOf([] { PlotPoint(1, 1, 1); }), kIllegalFunctionCall);
  EXPECT_EQ(ErrorOf([] { DrawCircle(10, 10, 5, 1); }), kIllegalFunctionCall);
}

TEST_F(DisplayTest, DrawingShowsOnlyAfterCopyToTheVisiblePage) {
  Graphics(9);
  FillBox(10, 10, 20, 20, 4);
  PlotPoint(5, 6, 14);
  Picture shown = VisiblePicture();
  EXPECT_EQ(shown.pixels[6 * 640 + 5], 0);
  const std::size_t framesBefore = host.frames.size();
  CopyPage(0, 1);
  ASSERT_EQ(host.frames.size(), framesBefore + 1);
  const auto& frame = host.frames.back();
  EXPECT_EQ(frame.pixels[6 * 640 + 5], 14);
  EXPECT_EQ(frame.pixels[15 * 640 + 15], 4);
  EXPECT_EQ(VisiblePicture().pixels[15 * 640 + 15], 4);
  // A copy onto the hidden page shows nothing.
  CopyPage(1, 0);
  EXPECT_EQ(host.frames.size(), framesBefore + 1);
  EXPECT_EQ(ErrorOf([] { CopyPage(0, 2); }), kIllegalFunctionCall);
}

TEST_F(DisplayTest, APresentWaitsForTheNextRetrace) {
  Graphics(7);
  host.now += 1.0;  // long after entering the mode: no wait
  const double start = host.now;
  CopyPage(0, 1);
  EXPECT_DOUBLE_EQ(host.frames.back().time, start);
  CopyPage(0, 1);
  EXPECT_NEAR(host.frames.back().time, start + internal::kRetraceSeconds, 1e-9);
  EXPECT_NEAR(host.now, start + internal::kRetraceSeconds, 1e-9);
}

TEST_F(DisplayTest, ColoursOutsideTheSixteenFail) {
  Graphics(7);
  EXPECT_EQ(ErrorOf([] { SetColour(16); }), kIllegalFunctionCall);
  EXPECT_EQ(ErrorOf([] { SetColour(7, -2); }), kIllegalFunctionCall);
  EXPECT_EQ(ErrorOf([] { PlotPoint(1, 1, -1); }), kIllegalFunctionCall);
  EXPECT_EQ(ErrorOf([] { DrawLine(0, 0, 5, 5, 16); }), kIllegalFunctionCall);
  EXPECT_EQ(ErrorOf([] { FillBox(0, 0, 5, 5, 99); }), kIllegalFunctionCall);
  EXPECT_EQ(ErrorOf([] { SetPenColour(16); }), kIllegalFunctionCall);
  SetColour(12);
  EXPECT_EQ(ForegroundColour(), 12);
  EXPECT_EQ(PenColour(), 12);
  SetPenColour(3);
  EXPECT_EQ(ForegroundColour(), 12);
  EXPECT_EQ(PenColour(), 3);
}

TEST_F(DisplayTest, LinesIncludeBothEndsAndAreTheSameEitherWay) {
  Graphics(9);
  DrawLine(10, 10, 30, 17, 2);
  EXPECT_EQ(LastPoint().x, 30);
  EXPECT_EQ(LastPoint().y, 17);
  auto forward = SetPixels();
  EXPECT_EQ(forward.size(), 21u);  // one pixel per column
  EXPECT_TRUE(forward.count({10, 10}) && forward.count({30, 17}));
  for (auto [x, y] : forward) {
    // Each pixel is the exact line rounded.
    EXPECT_LE(std::fabs(y - (10 + (x - 10) * 7.0 / 20.0)), 0.5) << x;
  }
  ClearScreen();
  DrawLine(30, 17, 10, 10, 2);
  EXPECT_EQ(SetPixels(), forward);
  ClearScreen();
  DrawLine(50, 40, 50, 40, 3);  // a line of length 0 is a point
  EXPECT_EQ(SetPixels().size(), 1u);
}

TEST_F(DisplayTest, ClippingDrawsOnlyWhatIsOnTheScreen) {
  Graphics(7);
  // The game's own case: a line to x = screenWidth, one past the edge.
  DrawLine(0, 100, 320, 100, 1);
  auto row = SetPixels();
  EXPECT_EQ(row.size(), 320u);
  ClearScreen();
  // Far away: nothing, and no time spent walking it.
  DrawLine(-2000000000, -2000000000, -5, -5, 1);
  DrawLine(400, -10, 2000000000, 300, 1);
  DrawCircle(-1e12, 5, 10, 1);
  DrawCircle(160, 100, 1e9, 1);  // around the whole screen
  DrawArc(1e15, -1e15, 3, 1, 0, 1);
  FillBox(-5000, 300, 5000, 400, 1);
  EXPECT_TRUE(SetPixels().empty());
  // Crossing the screen from far away: exactly the on-screen part.
  DrawLine(-1000000, 50, 1000000, 50, 5);
  EXPECT_EQ(SetPixels().size(), 320u);
  FillBox(-100000, -100000, 100000, 100000, 6);
  EXPECT_EQ(PointColour(0, 0), 6);
  EXPECT_EQ(PointColour(319, 199), 6);
  EXPECT_EQ(PointColour(320, 0), -1);
  EXPECT_EQ(ErrorOf([] { DrawCircle(std::nan(""), 5, 3, 1); }), kIllegalFunctionCall);
}

TEST_F(DisplayTest, BoxCornersAreInclusive) {
  Graphics(9);
  DrawBox(30, 40, 10, 20, 2);  // corners in either order
  EXPECT_EQ(LastPoint().x, 10);
  EXPECT_EQ(LastPoint().y, 20);
  for (auto [x, y] : {std::pair{10, 20}, {30, 20}, {10, 40}, {30, 40}, {20, 20}, {10, 30}}) {
    EXPECT_EQ(PointColour(x, y), 2) << x << "," << y;
  }
  EXPECT_EQ(PointColour(20, 30), 0);
  EXPECT_EQ(PointColour(31, 40), 0);
  EXPECT_EQ(SetPixels().size(), 80u);
  ClearScreen();
  FillBox(10, 20, 30, 40, 7);
  EXPECT_EQ(SetPixels().size(), 21u * 21u);
}

TEST_F(DisplayTest, CircleIsRoundAndSymmetric) {
  Graphics(9);
  DrawCircle(100.5, 101.5, 20.4, 3);  // centre rounds half to even: (100, 102); radius 20
  EXPECT_EQ(LastPoint().x, 100);
  EXPECT_EQ(LastPoint().y, 102);
  auto pixels = SetPixels();
  ASSERT_FALSE(pixels.empty());
  for (auto [x, y] : pixels) {
    int dx = x - 100, dy = y - 102;
    EXPECT_TRUE(pixels.count({100 - dx, 102 + dy}) && pixels.count({100 + dx, 102 - dy}) &&
                pixels.count({100 + dy, 102 + dx}))
        << dx << "," << dy;
    EXPECT_NEAR(std::hypot(dx, dy), 20.0, 0.75);
  }
  for (auto [x, y] : {std::pair{120, 102}, {80, 102}, {100, 82}, {100, 122}})
    EXPECT_TRUE(pixels.count({x, y}));
  ClearScreen();
  DrawCircle(50, 50, 0, 1);
  EXPECT_EQ(SetPixels(), (std::set<std::pair<int, int>>{{50, 50}}));
}

// The pixel of a circle around (cx, cy) nearest to angle a, as seen on the
// screen (y grows downwards).
std::pair<int, int> Nearest(const std::set<std::pair<int, int>>& circle, int cx, int cy, double a) {
  std::pair<int, int> best{};
  double bestDistance = 1e9;
  for (auto [x, y] : circle) {
    double d = std::hypot(x - (cx + 30 * std::cos(a)), y - (cy - 30 * std::sin(a)));
    if (d < bestDistance) bestDistance = d, best = {x, y};
  }
  return best;
}

TEST_F(DisplayTest, ArcsRunCounterClockwiseFromStartToEnd) {
  Graphics(9);
  DrawCircle(200, 150, 30, 1);
  const auto circle = SetPixels();
  auto arcPixels = [&](double start, double end) {
    ClearScreen();
    DrawArc(200, 150, 30, 1, start, end);
    return SetPixels();
  };
  auto angleOf = [](std::pair<int, int> p) {
    double a = std::atan2(-(p.second - 150.0), p.first - 200.0);
    return a < 0 ? a + 2 * std::numbers::pi : a;
  };

  auto arc = arcPixels(1, 2);
  for (auto p : arc) {
    EXPECT_TRUE(circle.count(p));
    EXPECT_GE(angleOf(p), 1 - 0.05);
    EXPECT_LE(angleOf(p), 2 + 0.05);
  }
  for (double a : {1.0, 1.5, 2.0}) EXPECT_TRUE(arc.count(Nearest(circle, 200, 150, a))) << a;
  EXPECT_FALSE(arc.count(Nearest(circle, 200, 150, 3)));

  // Equal angles: exactly one point, on the circle at that angle.
  EXPECT_EQ(arcPixels(2, 2), (std::set<std::pair<int, int>>{Nearest(circle, 200, 150, 2)}));

  // From 5 to 0 the arc passes through angle 0 (pointing right), not round
  // through the top.
  arc = arcPixels(5, 0);
  for (double a : {5.0, 5.8, 0.0}) EXPECT_TRUE(arc.count(Nearest(circle, 200, 150, a))) << a;
  for (double a : {1.0, 2.5, 4.0}) EXPECT_FALSE(arc.count(Nearest(circle, 200, 150, a))) << a;
}

TEST_F(DisplayTest, PrintedGlyphsAreOpaque) {
  Graphics(9);
  FillBox(0, 0, 639, 349, 4);
  SetColour(14);
  Locate(2, 3);
  PrintText("A ", false);
  // Cell (2, 3) starts at pixel (16, 14): the glyph in 14 on 0, the blank all 0.
  for (int row = 0; row < 14; ++row) {
    for (int px = 0; px < 8; ++px) {
      bool set = font::kGlyphs8x14['A'][row] & (0x80 >> px);
      EXPECT_EQ(PointColour(16 + px, 14 + row), set ? 14 : 0);
      EXPECT_EQ(PointColour(24 + px, 14 + row), 0);
    }
  }
  EXPECT_EQ(PointColour(15, 14), 4);
  EXPECT_EQ(PointColour(32, 14), 4);
  EXPECT_EQ(CursorColumn(), 5);
}

TEST_F(DisplayTest, AnItemThatDoesNotFitStartsOnTheNextRow) {
  Graphics(7);  // 40 columns
  Locate(5, 35);
  PrintText("123456", false);  // exactly the rest of the row
  EXPECT_EQ(CursorRow(), 6);
  EXPECT_EQ(CursorColumn(), 1);
  PrintText("abc", false);
  Locate(8, 30);
  PrintText("does not fit here", false);  // 17 > 11 columns left
  Locate(10, 1);
  PrintText(std::string(45, 'x'), false);  // from column 1 a longer item wraps
  Locate(12, 38);
  PrintText("", false);  // nothing to move for
  PrintText("ok", true);
  auto lines = ScreenLines();
  EXPECT_EQ(lines[4], std::string(34, ' ') + "123456");
  EXPECT_EQ(lines[5], "abc");
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[8], "does not fit here");
  EXPECT_EQ(lines[9], std::string(40, 'x'));
  EXPECT_EQ(lines[10], "xxxxx");
  EXPECT_EQ(lines[11], std::string(37, ' ') + "ok");
  EXPECT_EQ(CursorRow(), 13);
  EXPECT_EQ(CursorColumn(), 1);
  // A number item: its text and one blank.
  Locate(20, 1);
  PrintText("Score:", false);
  PrintNumber(120, false);
  EXPECT_EQ(ScreenLines()[19], "Score: 120");
  EXPECT_EQ(CursorColumn(), 12);
  EXPECT_EQ(ErrorOf([] { Locate(26, 1); }), kIllegalFunctionCall);
  EXPECT_EQ(ErrorOf([] { Locate(1, 41); }), kIllegalFunctionCall);
  Locate(3);
  EXPECT_EQ(CursorRow(), 3);
  EXPECT_EQ(CursorColumn(), 12);
}

// After a completely filled row the cursor stands in column 1 (of the next
// row); a Locate without a column keeps that column, in both modes.
TEST_F(DisplayTest, LocateWithoutAColumnAfterAFilledRowKeepsColumnOne) {
  for (int mode : {7, 9}) {
    Graphics(mode);
    const int columns = mode == 7 ? 40 : 80;
    Locate(5, 1);
    PrintText(std::string(static_cast<std::size_t>(columns), '#'), false);
    ASSERT_EQ(CursorColumn(), 1) << mode;
    Locate(9);
    EXPECT_EQ(CursorRow(), 9) << mode;
    EXPECT_EQ(CursorColumn(), 1) << mode;
    PrintText("here", false);
    EXPECT_EQ(ScreenLines()[8], "here") << mode;
    // A short row keeps its column as before.
    Locate(12, 1);
    PrintText("abc", false);
    Locate(14);
    EXPECT_EQ(CursorColumn(), 4) << mode;
  }
}

TEST_F(DisplayTest, ALineEndOnTheLastRowScrollsUp) {
  Graphics(7);
  Locate(1, 1);
  PrintText("top", false);
  Locate(24, 1);
  PrintText("above", false);
  // Filling the last row to its end does not scroll yet (the status line).
  Locate(25, 1);
  PrintText(std::string(40, '='), false);
  EXPECT_EQ(ScreenLines()[0], "top");
  EXPECT_EQ(ScreenLines()[24], std::string(40, '='));
  // A line end there scrolls the whole text up one row, pixels too.
  Locate(25, 1);
  PrintText("last", true);
  auto lines = ScreenLines();
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[22], "above");
  EXPECT_EQ(lines[23], "last" + std::string(36, '='));
  EXPECT_EQ(lines[24], "");
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(CursorColumn(), 1);
  for (int x = 0; x < 320; ++x) EXPECT_EQ(PointColour(x, 199), 0);
  // The text of row 23 in pixels is the glyph row of "above".
  for (int row = 0; row < 8; ++row) {
    for (int px = 0; px < 8; ++px) {
      bool set = font::kGlyphs8x8['a'][row] & (0x80 >> px);
      EXPECT_EQ(PointColour(px, 22 * 8 + row), set ? 15 : 0);
    }
  }
}

TEST_F(DisplayTest, ClearScreenEmptiesThePageAndHomesTheCursor) {
  Graphics(9);
  Locate(10, 10);
  PrintText("gone", false);
  FillBox(0, 0, 50, 50, 5);
  ClearScreen();
  EXPECT_TRUE(SetPixels().empty());
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(CursorColumn(), 1);
  CopyPage(0, 1);
  EXPECT_EQ(TextScreenUtf8(), "");
}

TEST_F(DisplayTest, TextModeShowsEveryChangeWithItsColours) {
  SetScreen(0, 0, 0);
  SetTextGrid(80, 25);
  SetColour(7, 0);
  ClearScreen();
  PrintText("", true);
  PrintText(" Fatal error!", true);
  PrintText("  Contact ", false);
  SetColour(9, 1);
  PrintText("\x81\xAB\x10\x11\x16", false);
  EXPECT_EQ(TextScreenUtf8(), "\n Fatal error!\n  Contact ü½►◄▬\n");
  // The host was shown the page after the last print: 640 x 400, 8 x 16 cells.
  const auto& frame = host.frames.back();
  ASSERT_EQ(frame.width, 640);
  ASSERT_EQ(frame.height, 400);
  auto cellPixel = [&](int row, int column, int y, int x) {
    return frame.pixels[((row - 1) * 16 + y) * 640 + (column - 1) * 8 + x];
  };
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      bool fatalF = font::kGlyphs8x16['F'][y] & (0x80 >> x);
      EXPECT_EQ(cellPixel(2, 2, y, x), fatalF ? 7 : 0);
      bool umlaut = font::kGlyphs8x16[0x81][y] & (0x80 >> x);
      EXPECT_EQ(cellPixel(3, 11, y, x), umlaut ? 9 : 1);
    }
  }
  // Scrolling works the same in text mode.
  Locate(25, 1);
  PrintText("bottom", true);
  EXPECT_EQ(ScreenLines()[0], " Fatal error!");
  EXPECT_EQ(ScreenLines()[23], "bottom");
}

TEST_F(DisplayTest, CodePage437AsUtf8) {
  EXPECT_EQ(Cp437ToUtf8("Hi \x81\xAB\x10\x11\x16"), "Hi ü½►◄▬");
  EXPECT_EQ(Cp437ToUtf8("\xC9\xCD\xBB\xB3\xDB\xE1\x7F\x01"), "╔═╗│█ß⌂☺");
}

// Every code has a glyph of its own in all three sizes (a blank only for the
// blanks), and the triangles 16 and 17 mirror each other.
TEST(FontData, EveryCodeHasItsGlyph) {
  auto check = [](const std::uint8_t* glyphs, int rows) {
    std::set<std::vector<std::uint8_t>> seen;
    for (int code = 0; code < 256; ++code) {
      std::vector<std::uint8_t> glyph(glyphs + code * rows, glyphs + (code + 1) * rows);
      bool blank = std::all_of(glyph.begin(), glyph.end(), [](std::uint8_t b) { return b == 0; });
      bool isBlank = code == 0 || code == 32 || code == 255;
      EXPECT_EQ(blank, isBlank) << rows << " rows, code " << code;
      if (!isBlank) {
        EXPECT_TRUE(seen.insert(glyph).second) << rows << " rows, code " << code << " repeats";
      }
    }
    for (int row = 0; row < rows; ++row) {
      std::uint8_t right = glyphs[16 * rows + row], left = glyphs[17 * rows + row], mirrored = 0;
      for (int bit = 0; bit < 8; ++bit) mirrored |= ((right >> bit) & 1) << (7 - bit);
      // The left triangle is the right one mirrored, give or take the gap column.
      EXPECT_TRUE(left == mirrored || left == (mirrored >> 1) || left == (mirrored << 1 & 0xFF)) << rows;
    }
  };
  check(&font::kGlyphs8x8[0][0], 8);
  check(&font::kGlyphs8x14[0][0], 14);
  check(&font::kGlyphs8x16[0][0], 16);
}

}  // namespace
}  // namespace zorax
