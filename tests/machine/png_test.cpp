// Pictures of EGA colour numbers through PNG files and back.
#include "machine/png.h"

#include <png.h>

#include <cstring>
#include <functional>
#include <vector>

#include "support/fixture.h"
#include "support/golden.h"

namespace zorax {
namespace {

using PngTest = HeadlessTest;

// Because 5 and 16 share no factor, (i*5)%16 over 35 pixels uses every one of the sixteen colour
// numbers, and the round trip must return each of them exactly.
TEST_F(PngTest, EveryEgaColourComesBackAsItsNumber) {
  const int width = 7;
  const int height = 5;
  std::vector<std::uint8_t> pixels(width * height);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i * 5) % 16);
  std::string path = DataPath("all.png");
  WritePng(path, pixels.data(), width, height);

  std::vector<std::uint8_t> back;
  int w = 0;
  int h = 0;
  ASSERT_TRUE(ReadPng(path, back, w, h));
  EXPECT_EQ(w, width);
  EXPECT_EQ(h, height);
  EXPECT_EQ(back, pixels);
}

TEST_F(PngTest, ColourOutsideThePaletteIsReportedWithItsPlace) {
  // An RGB picture whose pixel (1, 0) is a colour no EGA adapter shows.
  std::vector<std::uint8_t> rgb = {0, 0, 0, 0x12, 0x34, 0x56};
  // Written with libpng's simplified API rather than WritePng so that it can hold a colour outside
  // the palette; libpng requires the struct to be zeroed and given PNG_IMAGE_VERSION first.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = 2;
  image.height = 1;
  image.format = PNG_FORMAT_RGB;
  std::string path = DataPath("odd.png");
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr));

  std::vector<std::uint8_t> back;
  int w = 0;
  int h = 0;
  std::string error;
  // The error text names the offending pixel's place and its colour as #RRGGBB.
  EXPECT_FALSE(ReadPng(path, back, w, h, &error));
  EXPECT_NE(error.find("(1, 0)"), std::string::npos) << error;
  EXPECT_NE(error.find("#123456"), std::string::npos) << error;

  // A missing file and a file that is not a PNG both fail with false.
  EXPECT_FALSE(ReadPng(DataPath("missing.png"), back, w, h, &error));
  WriteHostFile(DataPath("text.png"), "not a picture");
  EXPECT_FALSE(ReadPng(DataPath("text.png"), back, w, h, &error));
}

TEST_F(PngTest, WriteFailuresGiveDosErrorNumbers) {
  // The last value, 16, is one past the sixteen colour numbers, so writing this picture fails and
  // leaves no file behind.
  std::uint8_t pixels[4] = {0, 1, 2, 16};
  auto errorOf = [](const std::function<void()>& call) {
    try {
      call();
    } catch (const PlatformError& e) {
      return e.code();
    }
    return 0;
  };
  EXPECT_EQ(errorOf([&] { WritePng(DataPath("bad.png"), pixels, 2, 2); }), kIllegalFunctionCall);
  EXPECT_EQ(errorOf([&] { WritePng(DataPath("none/x.png"), pixels, 1, 1); }), kPathNotFound);
  EXPECT_FALSE(HostFileExists(DataPath("bad.png")));
}

TEST_F(PngTest, GoldenComparisonFindsTheFirstDifferingPixel) {
  // Golden files are read from the test's data directory, and the update variable is cleared so
  // that a comparison cannot rewrite them.
  ScopedEnv golden("ZORAX_GOLDEN_DIR", dataDir);
  ScopedEnv update("ZORAX_UPDATE_GOLDEN", std::nullopt);
  std::vector<std::uint8_t> pixels(4 * 3, 1);
  Picture picture{4, 3, pixels.data()};
  EXPECT_FALSE(MatchesGoldenPng("pic", picture)) << "a missing golden file is a failure";
  {
    // With the update variable set to 1, the comparison writes the golden file, including its sub
    // folder, and passes.
    ScopedEnv rewrite("ZORAX_UPDATE_GOLDEN", "1");
    EXPECT_TRUE(MatchesGoldenPng("sub/pic", picture));
  }
  EXPECT_TRUE(MatchesGoldenPng("sub/pic", picture));
  // In the 4-wide picture index 6 is (2, 1) and index 9 is (1, 2); the first difference is counted
  // in row order.
  pixels[6] = 4;
  pixels[9] = 4;
  ::testing::AssertionResult result = MatchesGoldenPng("sub/pic", picture);
  EXPECT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("2 pixels differ; the first at (2, 1)"), std::string::npos)
      << result.message();
}

TEST_F(PngTest, GoldenTextShowsTheFirstDifferingLine) {
  ScopedEnv golden("ZORAX_GOLDEN_DIR", dataDir);
  ScopedEnv update("ZORAX_UPDATE_GOLDEN", std::nullopt);
  WriteHostFile(DataPath("replay.txt"), "frame 1 x=0\nframe 2 x=1\nframe 3 x=2\n");
  EXPECT_TRUE(MatchesGoldenText("replay", "frame 1 x=0\nframe 2 x=1\nframe 3 x=2\n"));
  ::testing::AssertionResult result = MatchesGoldenText("replay", "frame 1 x=0\nframe 2 x=5\nframe 3 x=2\n");
  EXPECT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("line 2 differs at column 11"), std::string::npos)
      << result.message();
  // A text that ends early is a mismatch too.
  EXPECT_FALSE(MatchesGoldenText("replay", "frame 1 x=0\n"));
}

}  // namespace
}  // namespace zorax
