// The embedded text table: marks, quoting, and the texts the pager shows.
#include <gtest/gtest.h>

#include "core/text_table.h"
#include "os/error.h"

namespace zorax {
namespace {

// ReadText collects strings from the mark up to and including the entry "END", so the sizes and
// counts the tests check include that closing entry.
std::vector<std::string> ReadText(TextMark mark) {
  TextTableReader reader(mark);
  std::vector<std::string> entries;
  for (;;) {
    entries.push_back(reader.ReadString());
    if (entries.back() == "END") return entries;
  }
}

TEST(TextTable, MainMenuRowsAreKeywordAndLabelPairs) {
  TextTableReader reader(TextMark::kMainMenu);
  // The main menu section begins with its row count, 8, and then holds a keyword string and a
  // label string for each row in turn.
  ASSERT_EQ(reader.ReadInteger(), 8);
  std::vector<std::pair<std::string, std::string>> rows;
  for (int i = 0; i < 8; ++i) {
    // The keyword is read in its own statement because argument evaluation order is unspecified,
    // so two ReadString calls inside one emplace_back could swap keyword and label.
    std::string keyword = reader.ReadString();
    rows.emplace_back(keyword, reader.ReadString());
  }
  EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"PLAY", "Start Game"}));
  EXPECT_EQ(rows[2].second, "Distance Challange");
  EXPECT_EQ(rows[7], (std::pair<std::string, std::string>{"EXIT", "Quit to DOS"}));
}

TEST(TextTable, QuotedItemsKeepBlanksAndCommas) {
  std::vector<std::string> help = ReadText(TextMark::kHelp);
  EXPECT_EQ(help.front(), "$- INSTRUCTIONS -");
  EXPECT_NE(std::find(help.begin(), help.end(), "$Use W, UP, or JOYSTICK UP to control"), help.end());
  EXPECT_EQ(std::count(help.begin(), help.end(), "PAGE"), 4);
  // The 83 entries include the closing "END" that ReadText keeps.
  EXPECT_EQ(help.size(), 83u);
}

TEST(TextTable, LicenceLinesFitTheNarrowScreen) {
  std::vector<std::string> licence = ReadText(TextMark::kLicence);
  EXPECT_EQ(std::count(licence.begin(), licence.end(), "PAGE"), 1);
  for (const std::string& entry : licence) {
    // Entries starting with '$' are the shown text lines; the mark itself is left out of the
    // width, so each line may hold 38 characters.
    if (entry[0] == '$') {
      EXPECT_LE(entry.size() - 1, 38u) << entry;
    }
  }
}

TEST(TextTable, AStringReadAsANumberFails) {
  TextTableReader reader(TextMark::kColourNames);
  // Reading an integer where the table holds a string must throw PlatformError with
  // kIllegalFunctionCall; FAIL covers the case where nothing is thrown.
  try {
    reader.ReadInteger();
    FAIL() << "no error";
  } catch (const PlatformError& e) {
    EXPECT_EQ(e.code(), kIllegalFunctionCall);
  }
}

}  // namespace
}  // namespace zorax
