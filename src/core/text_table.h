// The embedded text table: the menu rows, screen modes, colour names, the
// licence and help texts and the icon bitmaps, read item by item from a mark.
#pragma once

#include <string>
#include <string_view>

namespace zorax {

enum class TextMark { kMainMenu, kScreenModes, kColourNames, kLicence, kHelp, kIcons };

// Reads items one after another from a mark, crossing line ends. A quoted
// string item keeps its blanks; an unquoted one loses its leading and
// trailing blanks. A read past the end of the table, or of a string as an
// integer, is a fault of the table itself and fails with error 5.
class TextTableReader {
 public:
  explicit TextTableReader(TextMark mark);
  int ReadInteger();
  std::string ReadString();
  bool AtEnd() const;

 private:
  std::string_view rest_;
  std::string NextItem(bool* quoted);
};

// Start-up's fixed tables of the shared state: the fade colours, the
// game-type names, the icon bitmaps, the screen-mode rows and the colour
// names from the text table, and the menu stars marked as not yet placed.
void FillFixedTables();

}  // namespace zorax
