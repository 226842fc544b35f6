// Start-up in its fixed order, the main menu and its games, the fatal-error
// screen, and the end of the program.
#include "game/startup.h"

#include <cstdio>
#include <new>
#include <optional>

#include "core/credits.h"
#include "core/state.h"
#include "core/text_table.h"
#include "frontend/menus.h"
#include "game/play_loop.h"
#include "machine/platform.h"
#include "persist/high_scores.h"
#include "persist/settings_file.h"
#include "render/icons_stars.h"
#include "render/screen_mode.h"
#include "render/ship_models.h"

namespace zorax {

void StartUp() {
  // The world's events run the play loop's sequences.
  InstallPlayEvents();
  // The tables, the flags and the setting defaults.
  ResetAllState();
  FillFixedTables();
  run.shipModelNames = ShipModelNameTable();

  LoadSettings();
  SetDisplayMode();
  ResetHighScores();
  LoadHighScores();

  if (settings.unlockedShips >= 12) settings.unlockedShips = 11;

  // The background stars come from the generator before it is seeded, so
  // they are the same on every run; everything after differs.
  PlaceFieldStars();
  SeedRandom(SecondsSinceMidnight());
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
    // The menu returns each game the player chooses; after it the menu goes
    // on where it was.
    MainMenuState menu;
    while (std::optional<GameType> type = MainMenu(menu)) PlayGame(*type);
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
