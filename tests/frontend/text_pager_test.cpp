// The help and licence pages: every page at full brightness, the fades with
// their waits, the icons only in the bright steps, the markup, and Esc.
#include "frontend/text_pager.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "frontend/frontend_fixture.h"
#include "frontend/input.h"
#include "machine/rules.h"

namespace zorax {
namespace {

class TextPagerTest : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    host.KeepAllFrames(true);
  }

  // Presses `key` as soon as each of `pages` pages is on show (the first
  // look for input then is the pager's own).
  void PressOnEachPage(int pages, const std::string& key = " ") {
    for (int p = 0; p < pages; ++p) {
      std::size_t shown = static_cast<std::size_t>(8 * p + 4);
      host.WaitFor([this, shown] { return host.frames().size() >= shown; }).Key(key);
    }
  }

  // The colours of the text area of a picture (row 2 down to the prompt).
  static std::set<int> Colours(const HeadlessHost::Frame& f) {
    return ColoursIn(f, 0, 0, f.width - 1, f.height - 1);
  }
};

TEST_F(TextPagerTest, EveryHelpPageAtFullBrightness) {
  PressOnEachPage(5);
  TextPager(TextMark::kHelp);
  const auto& frames = host.frames();
  ASSERT_EQ(frames.size(), 40u) << "eight pictures a page";
  const char* titles[] = {"- INSTRUCTIONS -", "- CONTROLS -", "- COLLECTABLES -",
                          "- COLLECTABLES CONTINUED -", "- GAME TYPES -"};
  for (int page = 0; page < 5; ++page) {
    const std::string& s = screens[8 * page + 3];
    EXPECT_NE(Row(s, 2).find(titles[page]), std::string::npos);
    EXPECT_EQ(Row(s, 24), std::string(6, ' ') + "Press any key to continue...");
    ExpectMatchesGoldenPng("frontend/help_page_" + std::to_string(page + 1), frames[8 * page + 3]);
  }
  // Page 1 as the markup lays it out: one row per "$" entry from row 2.
  EXPECT_EQ(Row(screens[3], 4), "  Your job is to pilot a ship through");
  EXPECT_EQ(Row(screens[3], 19), std::string(12, ' ') + "end of the level.");
  // Page 3: each icon line leaves a two-row gap.
  EXPECT_EQ(Row(screens[19], 5), "");
  EXPECT_EQ(Row(screens[19], 6), "");
  EXPECT_EQ(Row(screens[19], 7), "");
  EXPECT_EQ(Row(screens[19], 8), std::string(8, ' ') + "Gives you an extra life.");
}

TEST_F(TextPagerTest, BothLicencePages) {
  PressOnEachPage(2, keys::kEnter);
  TextPager(TextMark::kLicence);
  ASSERT_EQ(host.frames().size(), 16u);
  EXPECT_NE(screens[3].find("free software"), std::string::npos);
  EXPECT_NE(screens[11].find("WITHOUT ANY WARRANTY"), std::string::npos);
  ExpectMatchesGoldenPng("frontend/licence_page_1", host.frames()[3]);
  ExpectMatchesGoldenPng("frontend/licence_page_2", host.frames()[11]);
}

TEST_F(TextPagerTest, PagesFadeThroughTheGreysWithIconsOnlyWhenBright) {
  PressOnEachPage(3);
  host.WaitFor([this] { return host.frames().size() >= 28; }).Key(keys::kEsc);
  TextPager(TextMark::kHelp);
  const auto& frames = host.frames();
  ASSERT_EQ(frames.size(), 32u);
  // Page 3 (the first icons): in 0, 8, 7, 15, out 15, 7, 8, 0.
  const std::vector<std::set<int>> expected = {
      {0}, {0, 8}, {0, 2, 3, 4, 7}, {0, 2, 3, 4, 15}, {0, 2, 3, 4, 15}, {0, 2, 3, 4, 7}, {0, 8}, {0}};
  for (int step = 0; step < 8; ++step)
    EXPECT_EQ(Colours(frames[16 + step]), expected[step]) << "step " << step;
  // Each picture is followed by a wait of 0.05 seconds.
  for (int step = 1; step < 8; ++step) {
    if (step == 4) continue;  // the wait for the key lies between in and out
    EXPECT_NEAR(frames[16 + step].time - frames[15 + step].time, 0.05, 0.06) << "step " << step;
    EXPECT_GE(frames[16 + step].time - frames[15 + step].time, 0.05) << "step " << step;
  }
  // The last picture of a page is black.
  EXPECT_EQ(Colours(frames[7]), (std::set<int>{0}));
}

TEST_F(TextPagerTest, EscEndsTheTextAfterThatPagesFadeOutAndButtonsNeverDo) {
  // Esc on page 2: sixteen pictures, then back.
  PressOnEachPage(1);
  host.WaitFor([this] { return host.frames().size() >= 12; }).Key(keys::kEsc);
  TextPager(TextMark::kHelp);
  EXPECT_EQ(host.frames().size(), 16u);

  // Esc on the last page is like any other key.
  host.KeepAllFrames(false);
  host.KeepAllFrames(true);
  std::size_t start = host.frames().size();
  PressOnEachPage(1, keys::kEsc);
  TextPager(TextMark::kLicence);
  EXPECT_EQ(host.frames().size() - start, 8u);

  // A button dismisses a page but never abandons the text.
  run.buttonsSeenReleased = kTrue;
  start = host.frames().size();
  for (int p = 0; p < 2; ++p) {
    std::size_t shown = start + static_cast<std::size_t>(8 * p + 4);
    host.WaitFor([this, shown] { return host.frames().size() >= shown; }).SetJoystick(128, 128, true);
    host.AfterSeconds(0.01).SetJoystick(128, 128, false);
  }
  TextPager(TextMark::kLicence);
  EXPECT_EQ(host.frames().size() - start, 16u);
}

// The page wait looks at the keyboard more than once a pass (its poll, and
// the reads of the two buttons): a keystroke goes to the pager's own poll
// wherever in the pass it arrives. Esc on page 2 always ends the text after
// that page's fade-out; a key or a button there always turns to page 3.
TEST_F(TextPagerTest, EachInputActsTheSameWhereverInTheWaitItArrives) {
  enum Input { kEscKey, kSpaceKey, kButton };
  for (Input input : {kEscKey, kSpaceKey, kButton}) {
    for (int pump = 1; pump <= 8; ++pump) {
      SCOPED_TRACE("input " + std::to_string(input) + " at look " + std::to_string(pump));
      host = HeadlessHost();
      PlatformInit(host);
      UseMode(0);
      host.SetLimits(20000, 60);
      host.KeepAllFrames(true);
      run.buttonsSeenReleased = kTrue;
      PressOnEachPage(1);
      // The pump-th look at the keyboard once page 2 has faded in.
      int pumps = 0;
      host.WaitFor([this, &pumps, pump] { return host.frames().size() >= 12 && ++pumps == pump; });
      if (input == kEscKey) {
        host.Key(keys::kEsc);
      } else if (input == kSpaceKey) {
        host.Key(" ");
      } else {
        host.SetJoystick(128, 128, true);
        host.AfterSeconds(0.01).SetJoystick(128, 128, false);
      }
      // Page 3, if it comes: Esc.
      if (input != kEscKey) host.WaitFor([this] { return host.frames().size() >= 20; }).Key(keys::kEsc);
      bool returned = true;
      try {
        TextPager(TextMark::kHelp);
      } catch (const ExitRequest&) {
        returned = false;
      }
      EXPECT_TRUE(returned) << "the pager waited on a page the script had no key for";
      EXPECT_EQ(host.frames().size(), input == kEscKey ? 16u : 24u);
      EXPECT_EQ(host.pendingSteps(), 0u);
    }
  }
}

// Two keys typed together on a page: the second is swallowed with the
// first, so the next page waits for a key of its own and nothing reaches the
// screen after the text. Only the page's own key is compared with Esc: an
// Esc swallowed after it turns the page like any other key. The earlier
// rules revisions play on as they were: the second abandoned the text at
// such an Esc, the first took no second key (the next page took it).
TEST_F(TextPagerTest, ASecondKeyTypedWithThePagesKeyIsSwallowed) {
  struct Case {
    int rules;
    std::string first, second;
    bool escOnPage2;     // page 2 is sent an Esc of its own
    std::size_t frames;  // pictures shown before the pager returned
  };
  const Case cases[] = {
      {3, " ", "x", true, 16},           // page 2 waits for the Esc meant for it
      {3, " ", " ", true, 16},           //
      {3, keys::kEnter, "p", true, 16},  // a "p" after the key never reaches play
      {3, " ", keys::kEsc, true, 16},    // the swallowed Esc turns page 1 only
      {3, keys::kEsc, "x", false, 8},    //
      {2, " ", keys::kEsc, false, 8},    // the second revision: abandoned after page 1
      {2, " ", "x", true, 16},           //
      {1, " ", keys::kEsc, false, 16},   // the first: page 2 takes the Esc
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("rules " + std::to_string(c.rules) + ": \"" + c.first + "\" then \"" + c.second + "\"");
    RulesScope rules(c.rules);
    host = HeadlessHost();
    PlatformInit(host);
    UseMode(0);
    host.SetLimits(20000, 60);
    host.KeepAllFrames(true);
    host.SetInputGap(0);
    host.WaitFor([this] { return host.frames().size() >= 4; }).Key(c.first);
    host.Key(c.second);
    if (c.escOnPage2) host.WaitFor([this] { return host.frames().size() >= 12; }).Key(keys::kEsc);
    bool returned = true;
    try {
      TextPager(TextMark::kHelp);
    } catch (const ExitRequest&) {
      returned = false;
    }
    EXPECT_TRUE(returned);
    EXPECT_EQ(host.frames().size(), c.frames);
    EXPECT_EQ(PollKey(), "") << "the second key reached the screen after the text";
    EXPECT_EQ(host.pendingSteps(), 0u);
  }
}

TEST_F(TextPagerTest, MarkupRows) {
  host.KeepAllFrames(false);
  std::vector<std::string> shown;
  auto run = [&](const std::vector<std::string>& entries) {
    screens.clear();
    host.WaitFor([this] { return screens.size() >= 4; }).Key(" ");
    TextPager(entries);
    shown = screens;
  };
  // An entry that is neither "$" nor "C" takes no row (but a place on the
  // page); "\" gives m + 1 empty rows, m rounded; "\C" gives
  // textRows / 2 - 2 + 1 = 11. Twenty-five entries in all: a full page.
  run({"$one", "x", "$two", "\\2", "$three", "\\", "$four", "\\1.5", "$five", "\\C", "$six", "END",
       "$never"});
  EXPECT_EQ(Row(shown[3], 2), std::string(18, ' ') + "one");
  EXPECT_EQ(Row(shown[3], 3), std::string(18, ' ') + "two");
  EXPECT_EQ(Row(shown[3], 7), std::string(18, ' ') + "three");
  EXPECT_EQ(Row(shown[3], 9), std::string(18, ' ') + "four");
  EXPECT_EQ(Row(shown[3], 13), std::string(18, ' ') + "five");
  EXPECT_EQ(Row(shown[3], 24), std::string(6, ' ') + "Press any key to continue...");
  EXPECT_EQ(Row(shown[3], 25), std::string(18, ' ') + "six");
  EXPECT_EQ(shown.size(), 8u);
  EXPECT_EQ(host.pendingSteps(), 0u);

  // More entries than a page holds are left out instead of overrunning it.
  std::vector<std::string> many(40, "$line");
  many.push_back("\\30000");
  run(many);
  EXPECT_EQ(Row(shown[3], 24), std::string(6, ' ') + "Press any key to continue...");

  // "C" entries with kinds outside 1..6 draw a grey frame, never a table row
  // that does not exist.
  run({"C0", "C7", "C-3", "C", "$after"});
  EXPECT_EQ(Row(shown[3], 10), std::string(18, ' ') + "after");
}

}  // namespace
}  // namespace zorax
