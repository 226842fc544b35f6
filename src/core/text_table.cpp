// The embedded text table, its reader and the fixed tables filled from it.
// Each stretch starts at a line "@mark"; items are separated by commas and
// lines; a string in double quotes keeps its blanks and may hold commas.
#include "core/text_table.h"

#include <cctype>
#include <charconv>

#include "core/state.h"
#include "os/error.h"

namespace zorax {

namespace {

// Each stretch starts on a line that holds only "@" and its name. The reader searches for that
// whole line, newline included, so a name must stand alone on its line. Items after it are split
// by commas or line ends.
constexpr std::string_view kTable = R"TABLE(@main menu
8
PLAY, Start Game
PLASMA, Target Practice
DISTANCE, Distance Challange
HELP, Instructions
SETTINGS, Settings
SCORES, High Scores
LEGAL, License
EXIT, Quit to DOS
@screen modes
7, 320, 200, 1, 8, 8, 40, 25, "320x200"
9, 640, 350, 1, 8, 14, 80, 25, "640x350"
@colour names
Black, Navy, Green, Teal, Red, Purple, Brown, Silver
Grey, Blue, Lime, Aqua, Light Red, Fuchsia, Yellow, White
@licence
"$ZORAX"
"$"
"$Copyright (C) 2026 The ZORAX Team"
"$<team@zorax.example.org>"
"$"
"$This program is free software: you"
"$can redistribute it and/or modify it"
"$under the terms of the GNU General"
"$Public License as published by the"
"$Free Software Foundation, either"
"$version 3 of the License, or (at your"
"$option) any later version."
"PAGE"
"$This program is distributed in the"
"$hope that it will be useful, but"
"$WITHOUT ANY WARRANTY; without even the"
"$implied warranty of MERCHANTABILITY or"
"$FITNESS FOR A PARTICULAR PURPOSE.  See"
"$the GNU General Public License for"
"$more details."
"$"
"$You should have received a copy of the"
"$GNU General Public License along with"
"$this program.  If not, see"
"$<https://www.gnu.org/licenses/>."
"$"
"$The source code is available at"
"$<https://zorax.example.org/source>."
"END"
@help
"$- INSTRUCTIONS -"
"$"
"$Your job is to pilot a ship through"
"$space, while avoiding all of the"
"$asteroids."
"$"
"$To accelerate, activate the engine"
"$while facing forwards. To"
"$decelerate, activate the engine while"
"$facing backwards."
"$"
"$Remember that there's no atmospheric"
"$drag in space, so you'll keep moving"
"$or rotating until you push the other"
"$way."
"$"
"$Follow the yellow line to find the"
"$end of the level."
"PAGE"
"$- CONTROLS -"
"$"
"$Use W, UP, or JOYSTICK UP to control"
"$the throttle and push your velocity"
"$vector in the direction you're facing."
"$"
"$Use A, LEFT, or JOYSTICK LEFT to"
"$rotate the ship anti-clockwise."
"$"
"$Use D, RIGHT, or JOYSTICK RIGHT to"
"$rotate the ship clockwise."
"$"
"$Use SPACE or JOYSTICK TOP BUTTON to"
"$activate a power-up."
"$"
"$Use P or JOYSTICK BOTTOM BUTTON"
"$to pause the game."
"$"
"$For the best experience, use an"
"$analogue joystick with two buttons."
"PAGE"
"$- COLLECTABLES -"
"$"
"$Touch these items to pick them up."
"$"
"C1"
"$Gives you an extra life."
"$"
"C2"
"$Gives you a force field."
"$"
"C3"
"$Gives you a plasma ball to shoot"
"$at asteroids."
"PAGE"
"$- COLLECTABLES CONTINUED -"
"$"
"C4"
"$Activate this to teleport to a"
"$random location."
"$"
"C5"
"$Touch this in Target Practice mode"
"$to get a time bonus."
"$"
"C6"
"$Use this to unlock the red barrier"
"$at the end of some levels."
"PAGE"
"$- GAME TYPES -"
"$"
"$STANDARD:"
"$Fly the ship to the yellow circle"
"$to progress to the next level."
"$"
"$TARGET PRACTICE:"
"$Blow up as many asteroids as you"
"$can with plasma balls in two"
"$minutes."
"$"
"$DISTANCE CHALLANGE:"
"$Fly as far as you can in one direction"
"$without dying."
"END"
@icons
0, 4, 12, 36, 116, 36, 14, 0
60, 195, 129, 129, 66, 66, 36, 24
102, 129, 153, 36, 36, 153, 129, 102
18, 148, 64, 3, 192, 2, 41, 72
60, 126, 223, 235, 247, 255, 126, 60
0, 2, 5, 253, 69, 2, 0, 0
255, 129, 129, 129, 129, 129, 129, 255
)TABLE";

// Gives the name that follows "@" on each mark's line. A value outside these cases gives an empty
// name, so the search is for "@" followed by a newline, which the table never holds, and the
// constructor throws.
std::string_view MarkName(TextMark mark) {
  switch (mark) {
    case TextMark::kMainMenu: return "main menu";
    case TextMark::kScreenModes: return "screen modes";
    case TextMark::kColourNames: return "colour names";
    case TextMark::kLicence: return "licence";
    case TextMark::kHelp: return "help";
    case TextMark::kIcons: return "icons";
  }
  return "";
}

// Only space and tab count as blanks. A line end is tested apart, because it also ends an unquoted
// item.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Leaves rest_ at the first character after the mark line. For example, kIcons searches for
// "@icons" plus a newline, and reading starts at "0, 4, 12". A mark that is not found throws
// kIllegalFunctionCall.
TextTableReader::TextTableReader(TextMark mark) {
  std::string needle(1, '@');
  needle += MarkName(mark);
  needle += '\n';
  std::size_t at = kTable.find(needle);
  if (at == std::string_view::npos) throw PlatformError(kIllegalFunctionCall, "text table mark");
  rest_ = kTable.substr(at + needle.size());
}

// True when only blanks and line ends remain. A following mark line counts as content, so this is
// false at the end of a stretch that is not the last, although NextItem would read past it.
bool TextTableReader::AtEnd() const {
  for (char c : rest_) {
    if (!IsBlank(c) && c != '\n') return false;
  }
  return true;
}

// Takes the next item; mark lines are crossed like line ends, so a read
// that runs past its own stretch continues into the next one.
std::string TextTableReader::NextItem(bool* quoted) {
  // Repeats because a skipped mark line may be followed by more blank lines or by another mark.
  for (;;) {
    while (!rest_.empty() && (IsBlank(rest_.front()) || rest_.front() == '\n')) rest_.remove_prefix(1);
    // Running out of text throws rather than giving an empty item.
    if (rest_.empty()) throw PlatformError(kIllegalFunctionCall, "text table exhausted");
    if (rest_.front() != '@') break;
    std::size_t eol = rest_.find('\n');
    rest_.remove_prefix(eol == std::string_view::npos ? rest_.size() : eol + 1);
  }
  std::string item;
  *quoted = rest_.front() == '"';
  // A quoted item runs to the next double quote with no escape, so it can hold commas and blanks
  // but never a quote. The blanks after the closing quote are skipped.
  if (*quoted) {
    std::size_t close = rest_.find('"', 1);
    if (close == std::string_view::npos) throw PlatformError(kIllegalFunctionCall, "text table quote");
    item = std::string(rest_.substr(1, close - 1));
    rest_.remove_prefix(close + 1);
    while (!rest_.empty() && IsBlank(rest_.front())) rest_.remove_prefix(1);
  } else {
    // An unquoted item runs to a comma or line end, with trailing blanks cut. Leading blanks were
    // already skipped, so "Light Red, Fuchsia" gives "Light Red".
    std::size_t end = rest_.find_first_of(",\n");
    if (end == std::string_view::npos) end = rest_.size();
    std::string_view raw = rest_.substr(0, end);
    while (!raw.empty() && IsBlank(raw.back())) raw.remove_suffix(1);
    item = std::string(raw);
    rest_.remove_prefix(end);
  }
  // Only one comma is taken, and a line end is left for the next call's skip. This means ",,"
  // yields an empty item.
  if (!rest_.empty() && rest_.front() == ',') rest_.remove_prefix(1);
  return item;
}

int TextTableReader::ReadInteger() {
  bool quoted = false;
  std::string item = NextItem(&quoted);
  int value = 0;
  auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
  // The whole item must parse. Any quoted item is rejected, even if it holds only digits, and so
  // is a leading "+", which from_chars does not take.
  if (quoted || ec != std::errc() || end != item.data() + item.size()) {
    throw PlatformError(kIllegalFunctionCall, "text table integer");
  }
  return value;
}

// Quoted and bare items come back alike, because the quote flag is dropped.
std::string TextTableReader::ReadString() {
  bool quoted = false;
  return NextItem(&quoted);
}

// Repeats the table steps that StartUp also does, with no settings, ship names, random stars or
// display mode.
void FillFixedTables() {
  run.fadeColours = {0, 8, 7, 15};
  run.gameTypeNames = {"Standard", "Target Practice", "Distance Challenge"};

  TextTableReader icons(TextMark::kIcons);
  // Reads 6 kinds of 8 rows each, 48 integers in all, into kinds 1 to 6. Index 0 stays zero.
  for (int kind = 1; kind <= 6; ++kind) {
    for (int row = 0; row < 8; ++row) run.iconBitmaps[kind][row] = static_cast<i16>(icons.ReadInteger());
  }

  // A row of the screen-mode table lists the page-copy flag fourth,
  // although the record keeps it after the text grid.
  TextTableReader modes(TextMark::kScreenModes);
  // Each of the two entries takes nine items, in the table's column order. Its label is padded
  // with blanks to 32 characters, so "320x200" becomes 7 characters followed by 25 blanks.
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
  // Reads 16 names across the two lines of 8, since a line end separates items just as a comma
  // does.
  for (std::string& name : run.colourNames) name = colours.ReadString();

  // Sets the same -1 that StartUp puts in each menu star's z.
  for (Star& s : run.menuStars) s.z = -1;
}

}  // namespace zorax
