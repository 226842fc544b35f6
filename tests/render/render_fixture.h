// The fixture of the rendering tests: a started program on a headless host in
// the wanted display mode, with a fresh pen and a fixed random sequence, plus
// small helpers to read the drawing page.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/state.h"
#include "core/text_table.h"
#include "machine/platform.h"
#include "render/draw_commands.h"
#include "render/icons_stars.h"
#include "render/screen_mode.h"
#include "render/ship_models.h"
#include "support/golden.h"
#include "support/state_fixture.h"

namespace zorax {

// The steps of the game's StartUp that drawing stands on, in its order: the
// tables, the first display mode, the background stars, the seed.
inline void StartDrawing() {
  FillFixedTables();
  run.shipModelNames = ShipModelNameTable();
  SetDisplayMode();
  PlaceFieldStars();
  SeedRandom(SecondsSinceMidnight());
}

class RenderTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    StartDrawing();
    // A fixed moment of the day: the lamp, the dish and the flicker of the
    // status texts follow the clock.
    host.SetTimeOfDay(1000.0);
    EnterMode(7);
  }

  // mode 7 (320 x 200) or 9 (640 x 350).
  void EnterMode(int mode) {
    settings.screenModeIndex = mode == 9 ? 1 : 0;
    SetDisplayMode();
    ResetPen();
    SeedRandom(1.0);
  }

  // The colours of the drawing page.
  static std::vector<std::uint8_t> Page() {
    std::vector<std::uint8_t> page(static_cast<std::size_t>(ScreenWidth()) * ScreenHeight());
    for (int y = 0; y < ScreenHeight(); ++y) {
      for (int x = 0; x < ScreenWidth(); ++x)
        page[static_cast<std::size_t>(y) * ScreenWidth() + x] = static_cast<std::uint8_t>(PointColour(x, y));
    }
    return page;
  }

  // Pixels of `colour` inside the rectangle (x1, y1)-(x2, y2), inclusive.
  static int CountColour(int colour, int x1 = 0, int y1 = 0, int x2 = -1, int y2 = -1) {
    if (x2 < 0) x2 = ScreenWidth() - 1;
    if (y2 < 0) y2 = ScreenHeight() - 1;
    int count = 0;
    for (int y = y1; y <= y2; ++y) {
      for (int x = x1; x <= x2; ++x) count += PointColour(x, y) == colour;
    }
    return count;
  }
};

}  // namespace zorax
