// Start-up in its fixed order, the two failure modes, and the end of the
// program.
#include "core/startup.h"

#include <cstdio>
#include <new>

#include "core/credits.h"
#include "core/state.h"
#include "core/text_table.h"
#include "frontend/menus.h"
#include "persist/high_scores.h"
#include "persist/settings_file.h"
#include "platform/platform.h"
#include "render/screen_mode.h"
#include "render/ship_models.h"

namespace zorax {

void StartUp() {
  // The tables, the flags and the setting defaults.
  ResetAllState();
  run.fadeColours = {0, 8, 7, 15};
  run.gameTypeNames = {"Standard", "Target Practice", "Distance Challenge"};
  run.shipModelNames = ShipModelNameTable();

  TextTableReader icons(TextMark::kIcons);
  for (int kind = 1; kind <= 6; ++kind) {
    for (int row = 0; row < 8; ++row) run.iconBitmaps[kind][row] = static_cast<i16>(icons.ReadInteger());
  }

  // A row of the screen-mode table lists the page-copy flag fourth,
  // although the record keeps it after the text grid.
  TextTableReader modes(TextMark::kScreenModes);
  for (ScreenModeEntry& e : run.screenModeTable) {
    e.mode = static_cast<i16>(modes.ReadInteger());
    e.pixelWidth = static_cast<i16>(modes.ReadInteger());
    e.pixelHeight = static_cast<i16>(modes.ReadInteger());
    e.pageCopy = static_cast<i16>(modes.ReadInteger());
    e.cellWidth = static_cast<i16>(modes.ReadInteger());
    e.cellHeight = static_cast<i16>(modes.ReadInteger());
    e.textColumns = static_cast<i16>(modes.ReadInteger());
    e.textRows = static_cast<i16>(modes.ReadInteger());
    e.label = modes.ReadString();
    e.label.resize(32, ' ');
  }

  TextTableReader colours(TextMark::kColourNames);
  for (std::string& name : run.colourNames) name = colours.ReadString();

  for (Star& s : run.menuStars) s.z = -1;

  LoadSettings();
  SetDisplayMode();
  ResetHighScores();
  LoadHighScores();

  if (settings.unlockedShips >= 12) settings.unlockedShips = 11;

  // The background stars come from the generator before it is seeded, so
  // they are the same on every run; everything after differs.
  for (Star& s : run.fieldStars) {
    s.x = RandomUnit();
    s.y = RandomUnit();
    s.z = RandomUnit() * 0.75f + 0.25f;
  }
  SeedRandom(SecondsSinceMidnight());
}

void FileBracket(const std::function<void()>& open) {
  run.lastError = 0;
  try {
    open();
  } catch (const PlatformError& e) {
    run.lastError = static_cast<i16>(e.code());
  }
}

void FatalErrorScreen(int errorNumber) {
  SetScreen(0, 0, 0);
  SetTextGrid(80, 25);
  SetColour(7, 0);
  ClearScreen();
  PrintText("", true);
  PrintText(" Fatal error!", true);
  PrintText("", true);
  PrintText("  Error code:", false);
  PrintNumber(static_cast<float>(errorNumber), true);
  PrintText("", true);
  PrintText("  Contact ", false);
  SetColour(9);
  PrintText(credits::kMakerHandle, false);
  SetColour(7);
  PrintText(" on Twitter for help.", true);
  PrintText("", true);
  std::string text = TextScreenUtf8();
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

int RunProgram(Host& host, bool* endedOnTextScreen) {
  PlatformInit(host);
  bool textScreen = false;
  if (endedOnTextScreen == nullptr) endedOnTextScreen = &textScreen;
  *endedOnTextScreen = false;
  int errorNumber = 0;
  try {
    StartUp();
    TitleScreen();
    MainMenu();
    ExitScreen();
    *endedOnTextScreen = true;
    return 0;
  } catch (const ExitRequest& request) {
    return request.status;
  } catch (const PlatformError& e) {
    errorNumber = e.code();
  } catch (const std::bad_alloc&) {
    errorNumber = kOutOfMemory;
  }
  try {
    FatalErrorScreen(errorNumber);
    *endedOnTextScreen = true;
  } catch (const ExitRequest&) {
  } catch (const PlatformError&) {
  }
  // A failure never ends as a success.
  return 1;
}

}  // namespace zorax
