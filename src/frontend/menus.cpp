// The title screen, the main menu that starts everything, and the farewell
// text screen the program ends on.
#include "frontend/menus.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/credits.h"
#include "core/state.h"
#include "core/text_table.h"
#include "frontend/input.h"
#include "frontend/score_screens.h"
#include "frontend/settings_screen.h"
#include "frontend/text_pager.h"
#include "machine/platform.h"
#include "render/icons_stars.h"
#include "render/screen_mode.h"

namespace zorax {

namespace {

struct MenuEntry {
  std::string keyword;
  std::string label;
};

// The rows as the text table lists them, read afresh each time the menu
// opens.
std::vector<MenuEntry> ReadMenuEntries() {
  TextTableReader reader(TextMark::kMainMenu);
  int count = reader.ReadInteger();
  std::vector<MenuEntry> entries;
  for (int i = 0; i < count; ++i) {
    MenuEntry e;
    e.keyword = reader.ReadString();
    e.label = reader.ReadString();
    entries.push_back(std::move(e));
  }
  return entries;
}

// The game a row starts, if it starts one: the menu's caller plays it.
std::optional<GameType> GameFor(const std::string& keyword) {
  if (keyword == "PLAY") return kStandard;
  if (keyword == "PLASMA") return kTargetPractice;
  if (keyword == "DISTANCE") return kDistanceChallenge;
  return std::nullopt;
}

// Runs what any other row stands for; false when the row leaves the menu.
bool PerformAction(const std::string& keyword) {
  if (keyword == "HELP") {
    TextPager(TextMark::kHelp);
  } else if (keyword == "SETTINGS") {
    SettingsScreen();
  } else if (keyword == "SCORES") {
    HighScoreScreen(kStandard, -1);
  } else if (keyword == "LEGAL") {
    TextPager(TextMark::kLicence);
  } else if (keyword == "EXIT") {
    return false;
  }
  return true;
}

// The title opens from its centre: two black boxes over it shrink outwards,
// each with an aqua inner edge.
void DrawTitleReveal(i16& revealStep) {
  int cx = run.screenWidth / 2 + run.cellWidth / 2;
  int cy = static_cast<int>(RoundHalfEven(run.cellHeight * 2.5 - 1));
  int w = (48 - revealStep) / 2;
  if (revealStep <= 48) {
    FillBox(cx - 24, cy - 8, cx - 24 + w, cy + 8, 0);
    DrawLine(cx - 24 + w, cy + 8, cx - 24 + w, cy - 8, 11);
    FillBox(cx + 24, cy - 8, cx + 24 - w, cy + 8, 0);
    DrawLine(cx + 24 - w, cy + 8, cx + 24 - w, cy - 8, 11);
  } else {
    revealStep = -10;
  }
  // 0, 1, 3, 5, ... 47, 49, then -9: over after 25 passes.
  revealStep = static_cast<i16>(revealStep + (revealStep & 1) + 1);
}

void DrawMainMenu(const std::vector<MenuEntry>& entries, i16 selection, i16& revealStep) {
  const int count = static_cast<int>(entries.size());
  ClearScreen();
  SetColour(10);
  Locate(3, 1);
  PrintCentered("ZORAX");

  int top = (run.textRows - count) / 2;
  int column = static_cast<int>(RoundHalfEven(run.textColumns / 2.0 - 8));
  for (int i = 0; i < count; ++i) {
    SetColour(14);
    Locate(top + i, column);
    PrintText(i == selection ? "> " : "  ", false);
    SetColour(15);
    PrintText(entries[i].label, true);
  }

  if (revealStep >= 0) DrawTitleReveal(revealStep);

  Locate(run.textRows - 2, 1);
  SetColour(2);
  PrintCentered(credits::kCreditLine1);
  PrintText("", true);
  PrintCentered(credits::kCreditLine2);

  StepMenuStars();
  PresentFrame();
}

}  // namespace

void TitleScreen() {
  ClearScreen();
  SetColour(15);
  Locate(8, 1);
  PrintCentered("ZORAX");

  Locate(11, static_cast<int>(RoundHalfEven(run.textColumns / 2.0 - 7)));
  SetColour(7);
  PrintText("by ", false);
  SetColour(13);
  PrintText(credits::kMakerName, true);

  Locate(20, 1);
  SetColour(8);
  PrintCentered(credits::kRightsNotice);
  PrintText("", true);
  for (int i = 0; i < 4; ++i) {
    PrintCentered("");
    if (i < 3) PrintText("", true);
  }
  PresentFrame();

  // The stars advance unseen, so they are already spread over the screen
  // when the menu first shows them. After midnight the day clock starts
  // again at 0, the elapsed time is negative, and only input ends the wait.
  float start = SecondsSinceMidnight();
  for (;;) {
    StepMenuStars();
    i16 input = AnyInputPressed();
    if (SecondsSinceMidnight() - start > 3.0f || input != kFalse) break;
  }
  WaitForRelease();
}

std::optional<GameType> MainMenu(MainMenuState& menu) {
  const std::vector<MenuEntry> entries = ReadMenuEntries();
  const i16 count = static_cast<i16>(entries.size());
  i16& selection = menu.selection;
  i16& navLatch = menu.navLatch;
  i16& revealStep = menu.revealStep;

  for (;;) {
    DrawMainMenu(entries, selection, revealStep);

    f32 x = 0, y = 0;
    ReadJoystick(x, y);
    i16 request = ToI16(y * 128.0f);
    i16 b0 = JoystickButton(0);
    i16 b1 = JoystickButton(1);
    i16 fire = (b0 != 0 || b1 != 0) ? kTrue : kFalse;

    std::string k = PollKey();
    if (k == "w" || k == keys::kUp) {
      request = -127;
    } else if (k == "s" || k == keys::kDown) {
      request = 127;
    } else if (k == "q" || k == keys::kEsc) {
      return std::nullopt;
    } else if (k == " " || k == keys::kEnter) {
      fire = kTrue;
    }

    if (fire != kFalse) {
      std::optional<GameType> chosen;
      if (selection >= 0 && selection < count) {
        chosen = GameFor(entries[selection].keyword);
        if (!chosen && !PerformAction(entries[selection].keyword)) return std::nullopt;
      }
      revealStep = 0;
      if (chosen) {
        // The game runs in the caller; the menu goes on from here when it
        // is called again.
        navLatch = std::abs(request) > 64 ? kTrue : kFalse;
        return chosen;
      }
    } else if (navLatch == kFalse) {
      // Keys set the request as far as the stick goes, so they share the
      // latch: two moves on two passes in a row cannot happen.
      if (request < -64) {
        selection = static_cast<i16>(selection - 1);
        if (selection < 0) selection = static_cast<i16>(count - 1);
      } else if (request > 64) {
        selection = static_cast<i16>(selection + 1);
        if (selection >= count) selection = 0;
      }
    }
    navLatch = std::abs(request) > 64 ? kTrue : kFalse;
  }
}

void ExitScreen() {
  SetScreen(0, 0, 0);
  SetTextGrid(80, 25);
  SetColour(7, 0);
  ClearScreen();

  PrintText("", true);
  PrintText(" Thanks for playing ", false);
  SetColour(5);
  PrintText("ZORAX", false);
  SetColour(7);
  PrintText("!", true);
  PrintText("", true);
  PrintText(credits::kExitMakerSentence, false);
  SetColour(9);
  PrintText(credits::kMakerAddress, false);
  SetColour(7);
  PrintText(".", true);
  PrintText("", true);
  PrintText(credits::kExitEventSentence, true);
  PrintText(" ", false);
  SetColour(9);
  PrintText(credits::kEventAddress, false);
  SetColour(7);
  PrintText(".", true);
  PrintText("", true);

  // The farewell stays in the terminal too.
  std::string text = TextScreenUtf8();
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace zorax
