// The display's own state, shared by its text and its drawing halves
// (display.cpp, display_draw.cpp); not for anyone else.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "machine/platform.h"

namespace zorax::display {

inline constexpr int kPages = 2;
inline constexpr int kMaxColumns = 80;
inline constexpr int kMaxRows = 25;
inline constexpr int kTextCellWidth = 8;
inline constexpr int kTextCellHeight = 16;

// A text cell: a code page 437 character and its colours (foreground in the
// low four bits, background in the high four). In the graphics modes the
// cells remember what was printed where, for TextScreenUtf8.
struct Cell {
  std::uint8_t code = ' ';
  std::uint8_t attribute = 0x07;
};

struct State {
  int mode = 0;
  int width = 640, height = 400;  // text mode: the size of its rendered picture
  int activePage = 0, visiblePage = 0;
  std::array<std::vector<std::uint8_t>, kPages> pixels;  // graphics modes, one byte per pixel
  std::array<std::array<Cell, kMaxColumns * kMaxRows>, kPages> cells;
  std::vector<std::uint8_t> textPicture;  // text mode rendered with the 8 x 16 font

  int columns = kMaxColumns, rows = kMaxRows, cellHeight = kTextCellHeight;
  const std::uint8_t* glyphs = nullptr;  // cellHeight bytes per code
  // 1-based. column = columns + 1 means the row is full: the next character
  // opens the next row (so filling the last row does not scroll yet).
  int row = 1, column = 1;
  int foreground = 7, background = 0;
  int penColour = 7;  // command strings: SetColour's foreground or a "C"
  Point last;

  double lastPresent = 0;
  bool presentedBefore = false;
  // SetPictureDrawing: false leaves the pixels (and the rendered text page)
  // as they are, and the graphics modes' cells too.
  bool drawPixels = true;
};

extern State g;

[[noreturn]] void Fail(const char* what);
// Inline: every point drawn asks both.
inline void CheckColour(int colour) {
  if (colour < 0 || colour > 15) Fail("colour outside 0..15");
}
inline void CheckGraphics() {
  if (g.mode == 0) Fail("no graphics in text mode");
}

}  // namespace zorax::display
