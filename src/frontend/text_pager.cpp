// The help and licence pages: a small markup read entry by entry, each page
// fading in through four grey levels and out again.
#include "frontend/text_pager.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/state.h"
#include "frontend/input.h"
#include "machine/platform.h"
#include "machine/rules.h"
#include "render/icons_stars.h"
#include "render/screen_mode.h"

namespace zorax {

namespace {

constexpr double kFadeStepSeconds = 0.05;
constexpr std::size_t kPageEntries = 25;
const std::string kEnd = "END";

// The entries collected for the page being built.
struct Page {
  std::array<std::string, kPageEntries> entries;
  std::size_t count = 0;

  // A page holds at most 25 entries; anything past that would have no row
  // on the screen anyway and is left out.
  void Add(std::string_view entry) {
    if (count < entries.size()) entries[count++] = std::string(entry);
  }
};

// The number at the start of a text, as the game reads numbers everywhere:
// leading blanks, a sign, digits, a fraction and an exponent; reading stops
// at the first character that cannot continue it; no number gives 0.
double LeadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  }
  if (digits == 0) return 0;
  std::size_t end = i;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
      end = j;
    }
  }
  return std::strtod(std::string(text.substr(start, end - start)).c_str(), nullptr);
}

void AddEmptyLines(Page& page, double count) {
  for (double i = 0; i < count && page.count < kPageEntries; ++i) page.Add("$");
}

// Draws the page with the fade step `step`: its text and prompt in that
// step's grey, the icons only in the two bright steps.
void DrawPage(const Page& page, int step) {
  SetColour(run.fadeColours[step]);
  ClearScreen();
  int r = 2;
  for (std::size_t i = 0; i < page.count; ++i) {
    const std::string& entry = page.entries[i];
    if (entry.empty()) continue;
    std::string_view rest = std::string_view(entry).substr(1);
    if (entry[0] == '$') {
      if (r <= run.textRows) {
        Locate(r, 1);
        PrintCentered(rest);
      }
      r += 1;
    } else if (entry[0] == 'C') {
      // The icon sits on the boundary between rows r and r + 1.
      if (step > 1) {
        DrawIcon(ToI16(LeadingNumber(rest)), ToI16(RoundHalfEven(run.playWidth / 2.0)),
                 ToI16(static_cast<double>(run.cellHeight) * r));
      }
      r += 2;
    }
  }
  Locate(run.textRows - 1, 1);
  PrintCentered("Press any key to continue...");
  PresentFrame();
  SetColour(15);
}

// Shows one page and returns the key that dismissed it ("" for a button).
std::string ShowPage(const Page& page) {
  for (int step = 0; step <= 3; ++step) {
    DrawPage(page, step);
    WaitSeconds(kFadeStepSeconds);
  }
  // Each pass takes the page's keystroke, then looks at the buttons and
  // takes one more keystroke as AnyInputPressed does: a second key typed
  // with the first is swallowed, so it neither turns the next page nor
  // reaches the screen after the text. Only the page's own keystroke is
  // compared with Esc: an Esc swallowed after it turns the page like any
  // other key. A key pressed alone is the page's own whichever of the two
  // looks of the pass takes it (they are moments apart), so Esc on a page
  // always abandons the text. A button dismisses the page but never
  // abandons the text.
  std::string k;
  const int rules = RulesRevision();
  for (;;) {
    k = PollKey();
    i16 b0 = JoystickButton(0);
    i16 b1 = JoystickButton(1);
    // The first release took no second keystroke; the second took an Esc
    // swallowed after the page's key as the page's key.
    std::string also = rules >= 2 ? PollKey() : std::string();
    if (rules == 2 ? also == keys::kEsc : k.empty()) k = also;
    if (!k.empty() || !also.empty() || b0 != kFalse || b1 != kFalse) break;
  }
  for (int step = 3; step >= 0; --step) {
    DrawPage(page, step);
    WaitSeconds(kFadeStepSeconds);
  }
  return k;
}

}  // namespace

void TextPager(const std::vector<std::string>& entries) {
  Page page;
  for (std::size_t i = 0;; ++i) {
    const std::string& entry = i < entries.size() ? entries[i] : kEnd;
    // "\C" before the general "\" form, and both before the page ends.
    if (entry == "\\C") {
      AddEmptyLines(page, RoundHalfEven(run.textRows / 2.0 - 2) + 1);
    } else if (!entry.empty() && entry[0] == '\\') {
      AddEmptyLines(page, RoundHalfEven(LeadingNumber(std::string_view(entry).substr(1))) + 1);
    } else if (entry == kEnd) {
      ShowPage(page);
      return;
    } else if (entry == "PAGE") {
      std::string k = ShowPage(page);
      if (k == keys::kEsc) return;
      page.count = 0;
    } else {
      page.Add(entry);
    }
  }
}

void TextPager(TextMark text) {
  // The text runs from its mark to its "END"; reading it whole first shows
  // exactly what reading it entry by entry would.
  TextTableReader reader(text);
  std::vector<std::string> entries;
  for (;;) {
    entries.push_back(reader.ReadString());
    if (entries.back() == kEnd) break;
  }
  TextPager(entries);
}

}  // namespace zorax
