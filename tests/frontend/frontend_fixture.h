// A started program on the headless host for the front-end screens: the
// tables filled, the files read, the first display mode entered, and the
// text of every presented picture kept for the checks.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/state.h"
#include "core/text_table.h"
#include "hosts/headless/headless_host.h"
#include "machine/platform.h"
#include "persist/high_scores.h"
#include "persist/settings_file.h"
#include "render/icons_stars.h"
#include "render/screen_mode.h"
#include "render/ship_models.h"
#include "support/golden.h"
#include "support/state_fixture.h"

namespace zorax {

// The steps of the game's StartUp that the screens stand on, in its order
// (StartUp itself is the game's, above the screens).
inline void StartScreens() {
  FillFixedTables();
  run.shipModelNames = ShipModelNameTable();
  LoadSettings();
  SetDisplayMode();
  ResetHighScores();
  LoadHighScores();
  PlaceFieldStars();
  SeedRandom(SecondsSinceMidnight());
}

class FrontEndTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    StartScreens();
    // A screen that never returns ends the test instead of hanging it.
    host.SetLimits(200000, 600);
    host.OnPresent([this](const HeadlessHost::Frame&) { screens.push_back(TextScreenUtf8()); });
  }

  void UseMode(int index) {
    settings.screenModeIndex = static_cast<i16>(index);
    SetDisplayMode();
  }

  // Row `row` (1-based) of a screen text, trailing blanks removed.
  static std::string Row(const std::string& screen, int row) {
    std::size_t start = 0;
    for (int r = 1; r < row; ++r) {
      start = screen.find('\n', start);
      if (start == std::string::npos) return "";
      ++start;
    }
    std::size_t end = screen.find('\n', start);
    return screen.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }

  // The text on show now.
  static std::string Screen() { return TextScreenUtf8(); }
  static bool OnScreen(const std::string& text) { return TextScreenUtf8().find(text) != std::string::npos; }

  // The screens presented so far that hold `text`.
  int CountScreensWith(const std::string& text) const {
    int n = 0;
    for (const std::string& s : screens) n += s.find(text) != std::string::npos;
    return n;
  }

  // The colours used in a rectangle of a picture.
  static std::set<int> ColoursIn(const HeadlessHost::Frame& f, int x0, int y0, int x1, int y1) {
    std::set<int> colours;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) colours.insert(f.At(x, y));
    }
    return colours;
  }

  std::vector<std::string> screens;
};

}  // namespace zorax
