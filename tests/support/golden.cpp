// Golden pictures and texts: compare, report the first difference, or rewrite.
#include "support/golden.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "machine/png.h"

namespace zorax {

namespace {

namespace fs = std::filesystem;

bool UpdateRequested() {
  const char* value = std::getenv("ZORAX_UPDATE_GOLDEN");
  // Only the exact value "1" turns rewriting on; "true" or "yes" do not.
  return value != nullptr && std::string(value) == "1";
}

void MakeFolderFor(const std::string& path) {
  fs::path folder = fs::path(path).parent_path();
  // A bare file name has an empty parent, and creating an empty path would fail.
  if (!folder.empty()) fs::create_directories(folder);
}

std::string SaveActualPng(const std::string& name, const Picture& picture) {
  std::string path = ActualFolder() + "/" + name + ".png";
  try {
    MakeFolderFor(path);
    WritePng(path, picture);
  } catch (const std::exception& e) {
    // A failed save becomes a message in place of the path, so the failure report is still
    // written.
    return std::string("(could not keep the picture: ") + e.what() + ")";
  }
  return path;
}

std::string SaveActualText(const std::string& name, const std::string& text) {
  std::string path = ActualFolder() + "/" + name + ".txt";
  std::error_code ignored;
  // Folder errors are ignored here; the stream state after writing decides the result.
  fs::create_directories(fs::path(path).parent_path(), ignored);
  std::ofstream out(path, std::ios::binary);
  out << text;
  return out ? path : "(could not keep the text)";
}

bool ReadWholeFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  text = buffer.str();
  return true;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Shows control characters so that a difference in them can be seen.
std::string Visible(const std::string& line) {
  std::string out;
  for (unsigned char c : line) {
    if (c < 32 || c == 127) {
      char code[8];
      // A tab, for example, is shown as \x09, and a carriage return as \x0D.
      std::snprintf(code, sizeof code, "\\x%02X", c);
      out += code;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

std::string GoldenFolder() {
  const char* value = std::getenv("ZORAX_GOLDEN_DIR");
  // A non-empty ZORAX_GOLDEN_DIR overrides the folder built into the program; an empty one is
  // ignored.
  if (value != nullptr && value[0] != '\0') return value;
  return ZORAX_GOLDEN_DIR;
}

std::string GoldenPath(const std::string& name, const std::string& extension) {
  return GoldenFolder() + "/" + name + extension;
}

std::string ActualFolder() {
  std::error_code error;
  // The actual files go beside the test program. When /proc/self/exe cannot be read, they go to
  // the temp folder instead.
  fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return (fs::temp_directory_path() / "zorax_golden_actual").string();
  return (program.parent_path() / "golden_actual").string();
}

::testing::AssertionResult MatchesGoldenPng(const std::string& name, const Picture& picture) {
  // An empty picture fails before any golden file is read, even in update mode.
  if (picture.pixels == nullptr || picture.width < 1 || picture.height < 1) {
    return ::testing::AssertionFailure() << name << ": there is no picture to compare";
  }
  std::string goldenPath = GoldenPath(name, ".png");
  std::vector<std::uint8_t> expected;
  int width = 0;
  int height = 0;
  std::string why;
  bool haveGolden = ReadPng(goldenPath, expected, width, height, &why);

  std::size_t differing = 0;
  int firstX = -1;
  int firstY = -1;
  // Pixels are compared only when both sizes match. Each pixel is one byte in row order, so at
  // width 320 the pixel (5, 2) is byte 645.
  bool sameSize = haveGolden && width == picture.width && height == picture.height;
  if (sameSize) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        std::size_t i = static_cast<std::size_t>(y) * width + x;
        if (expected[i] != picture.pixels[i]) {
          // Only the first mismatch sets the position, but every mismatch is counted.
          if (differing++ == 0) {
            firstX = x;
            firstY = y;
          }
        }
      }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
  }

  // Update mode rewrites the golden file on any mismatch, including a missing file or a changed
  // size, and then passes.
  if (UpdateRequested()) {
    MakeFolderFor(goldenPath);
    WritePng(goldenPath, picture);
    std::cout << "[golden] rewrote " << goldenPath << "\n";
    return ::testing::AssertionSuccess();
  }

  std::string actualPath = SaveActualPng(name, picture);
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "golden picture " << name << ": ";
  if (!haveGolden) {
    failure << "cannot read " << why << " (ZORAX_UPDATE_GOLDEN=1 writes it)";
  } else if (!sameSize) {
    failure << "size " << picture.width << " x " << picture.height << ", expected " << width << " x "
            << height;
  } else {
    // differing is above zero on this branch, so firstX and firstY hold a real position.
    std::size_t i = static_cast<std::size_t>(firstY) * width + firstX;
    failure << differing << " pixels differ; the first at (" << firstX << ", " << firstY << ") is colour "
            << int{picture.pixels[i]} << ", expected " << int{expected[i]};
  }
  failure << "\n  expected: " << goldenPath << "\n  actual:   " << actualPath;
  return failure;
}

void ExpectMatchesGoldenPng(const std::string& name, const Picture& picture) {
  EXPECT_TRUE(MatchesGoldenPng(name, picture));
}

void ExpectMatchesGoldenPng(const std::string& name, const HeadlessHost::Frame& frame) {
  EXPECT_TRUE(MatchesGoldenPng(name, frame.picture()));
}

::testing::AssertionResult MatchesGoldenText(const std::string& name, const std::string& text) {
  std::string goldenPath = GoldenPath(name, ".txt");
  std::string expected;
  bool haveGolden = ReadWholeFile(goldenPath, expected);
  if (haveGolden && expected == text) return ::testing::AssertionSuccess();

  if (UpdateRequested()) {
    MakeFolderFor(goldenPath);
    std::ofstream out(goldenPath, std::ios::binary);
    out << text;
    if (!out) return ::testing::AssertionFailure() << "cannot rewrite " << goldenPath;
    std::cout << "[golden] rewrote " << goldenPath << "\n";
    return ::testing::AssertionSuccess();
  }

  std::string actualPath = SaveActualText(name, text);
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "golden text " << name << ": ";
  if (!haveGolden) {
    failure << "cannot read " << goldenPath << " (ZORAX_UPDATE_GOLDEN=1 writes it)";
  } else {
    std::vector<std::string> want = SplitLines(expected);
    std::vector<std::string> got = SplitLines(text);
    std::size_t line = 0;
    while (line < want.size() && line < got.size() && want[line] == got[line]) ++line;
    if (line < want.size() && line < got.size()) {
      const std::string& a = want[line];
      const std::string& b = got[line];
      std::size_t column = 0;
      while (column < a.size() && column < b.size() && a[column] == b[column]) ++column;
      failure << "line " << line + 1 << " differs at column " << column + 1 << "\n  expected: " << Visible(a)
              << "\n  actual:   " << Visible(b);
    } else if (line < want.size()) {
      failure << "the text ends after line " << line << "; expected next: " << Visible(want[line]);
    } else if (line < got.size()) {
      failure << "the text goes on after line " << line << ": " << Visible(got[line]);
    } else {
      // Every split line matches, so the texts can differ only in their final newline, as with
      // "a\n" and "a".
      failure << "the line ends differ (" << expected.size() << " bytes expected, " << text.size() << " got)";
    }
  }
  failure << "\n  expected: " << goldenPath << "\n  actual:   " << actualPath;
  return failure;
}

void ExpectMatchesGoldenText(const std::string& name, const std::string& text) {
  EXPECT_TRUE(MatchesGoldenText(name, text));
}

}  // namespace zorax
