// The EGA display: two pages of 16-colour pixels in the graphics modes, pages of
// character cells in text mode, printing with the wrap rule, and presentation
// to the host at most once per vertical retrace.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "machine/display_state.h"
#include "machine/font_data.h"
#include "machine/internal.h"
#include "machine/platform.h"

namespace zorax {

const std::array<std::uint32_t, 16> kEgaPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

namespace display {

State g;

void Fail(const char* what) { throw PlatformError(kIllegalFunctionCall, what); }

namespace {

// Each glyph row byte as eight bytes of 0xFF (pixel set) or 0x00, leftmost
// pixel first, so a row is drawn with one 8-byte store.
struct RowMasks {
  std::array<std::uint64_t, 256> mask{};
  RowMasks() {
    for (int bits = 0; bits < 256; ++bits) {
      std::uint8_t bytes[8];
      for (int px = 0; px < 8; ++px) bytes[px] = (bits & (0x80 >> px)) ? 0xFF : 0x00;
      std::memcpy(&mask[bits], bytes, 8);
    }
  }
};
const RowMasks kRowMasks;

constexpr std::uint64_t Replicate(int colour) {
  return 0x0101010101010101ull * static_cast<std::uint8_t>(colour);
}

void DrawGlyphRows(std::uint8_t* dest, int stride, const std::uint8_t* glyph, int rows, int fg, int bg) {
  const std::uint64_t fgBytes = Replicate(fg), bgBytes = Replicate(bg);
  for (int r = 0; r < rows; ++r, dest += stride) {
    const std::uint64_t m = kRowMasks.mask[glyph[r]];
    const std::uint64_t value = (m & fgBytes) | (~m & bgBytes);
    std::memcpy(dest, &value, 8);
  }
}

Cell BlankCell() { return Cell{' ', static_cast<std::uint8_t>((g.background << 4) | g.foreground)}; }

void ClearCells(int page, Cell blank) { g.cells[page].fill(blank); }

// The graphics modes' cells serve TextScreenUtf8 alone, which reads a text
// mode page whenever no picture is drawn (the farewell, a fatal error): with
// drawing off they are not kept.
bool KeepCells() { return g.mode == 0 || g.drawPixels; }
// Text mode has no pixels of its own (RenderTextPage draws its picture).
bool KeepPixels() { return g.mode != 0 && g.drawPixels; }

// The modes the display knows: pixel size, text grid and font.
void EnterMode(int mode, int activePage, int visiblePage) {
  g.mode = mode;
  g.activePage = activePage;
  g.visiblePage = visiblePage;
  if (mode == 0) {
    g.width = kMaxColumns * kTextCellWidth;
    g.height = kMaxRows * kTextCellHeight;
    g.columns = kMaxColumns;
    g.cellHeight = kTextCellHeight;
    g.glyphs = &font::kGlyphs8x16[0][0];
    g.foreground = 7;
  } else {
    g.width = mode == 7 ? 320 : 640;
    g.height = mode == 7 ? 200 : 350;
    g.columns = mode == 7 ? 40 : 80;
    g.cellHeight = mode == 7 ? 8 : 14;
    g.glyphs = mode == 7 ? &font::kGlyphs8x8[0][0] : &font::kGlyphs8x14[0][0];
    g.foreground = 15;
  }
  g.penColour = g.foreground;
  g.background = 0;
  g.rows = kMaxRows;
  for (auto& page : g.pixels) {
    if (mode == 0) {
      page.clear();
    } else {
      page.assign(static_cast<std::size_t>(g.width) * g.height, 0);
    }
  }
  g.textPicture.assign(mode == 0 ? static_cast<std::size_t>(g.width) * g.height : 0, 0);
  for (int page = 0; page < kPages; ++page) ClearCells(page, BlankCell());
  g.row = 1;
  g.column = 1;
  g.last = Point{g.width / 2, g.height / 2};
}

void RenderTextPage(int page) {
  const int stride = g.width;
  for (int row = 0; row < kMaxRows; ++row) {
    for (int column = 0; column < kMaxColumns; ++column) {
      const Cell cell = g.cells[page][row * kMaxColumns + column];
      std::uint8_t* dest = g.textPicture.data() + (row * kTextCellHeight) * stride + column * kTextCellWidth;
      DrawGlyphRows(dest, stride, &font::kGlyphs8x16[cell.code][0], kTextCellHeight, cell.attribute & 15,
                    cell.attribute >> 4);
    }
  }
}

// A line end: column 1 of the next row, the text moving up one row when the
// cursor is on the last one.
void NewLine() {
  g.column = 1;
  if (g.row < g.rows) {
    ++g.row;
    return;
  }
  if (!KeepCells()) return;  // no cells and no pixels to move up
  auto& cells = g.cells[g.activePage];
  std::memmove(cells.data(), cells.data() + kMaxColumns, sizeof(Cell) * kMaxColumns * (g.rows - 1));
  const Cell blank = g.mode == 0 ? BlankCell() : Cell{};
  std::fill(cells.begin() + kMaxColumns * (g.rows - 1), cells.begin() + kMaxColumns * g.rows, blank);
  if (KeepPixels()) {
    std::uint8_t* page = g.pixels[g.activePage].data();
    const std::size_t rowBytes = static_cast<std::size_t>(g.width) * g.cellHeight;
    std::memmove(page, page + rowBytes, rowBytes * (g.rows - 1));
    std::memset(page + rowBytes * (g.rows - 1), 0, rowBytes);
  }
}

// Prints a row's worth at a time: a row that fills up opens the next one
// only when a character follows (so filling the last row does not scroll).
void PutCharacters(std::string_view text) {
  while (!text.empty()) {
    if (g.column > g.columns) NewLine();
    const std::size_t count =
        std::min<std::size_t>(text.size(), static_cast<std::size_t>(g.columns - g.column + 1));
    if (KeepCells()) {
      Cell* cells = &g.cells[g.activePage][(g.row - 1) * kMaxColumns + (g.column - 1)];
      const auto attribute =
          static_cast<std::uint8_t>(g.mode == 0 ? (g.background << 4) | g.foreground : g.foreground);
      for (std::size_t i = 0; i < count; ++i) cells[i] = Cell{static_cast<std::uint8_t>(text[i]), attribute};
    }
    if (KeepPixels()) {
      std::uint8_t* dest =
          g.pixels[g.activePage].data() + (g.row - 1) * g.cellHeight * g.width + (g.column - 1) * 8;
      for (std::size_t i = 0; i < count; ++i, dest += 8) {
        DrawGlyphRows(dest, g.width, g.glyphs + static_cast<std::uint8_t>(text[i]) * g.cellHeight,
                      g.cellHeight, g.foreground, 0);
      }
    }
    g.column += static_cast<int>(count);
    text.remove_prefix(count);
  }
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// In text mode the active page may be the one on show: let the player see
// what changed.
void ShowTextChange() {
  if (g.mode == 0 && g.activePage == g.visiblePage) internal::PresentVisiblePage();
}

}  // namespace
}  // namespace display

using display::g;

void internal::ResetDisplay() {
  // Whether pixels are drawn is the caller's choice (SetPictureDrawing), made
  // before the program starts the machine afresh: it outlives the reset.
  const bool drawPixels = g.drawPixels;
  g = display::State{};
  g.drawPixels = drawPixels;
  display::EnterMode(0, 0, 0);
}

void internal::PresentVisiblePage() {
  Host& host = CurrentHost();
  double now = host.SteadySeconds();
  if (g.presentedBefore) {
    // The picture changes at most once per retrace: wait for the next one.
    const double due = g.lastPresent + kRetraceSeconds;
    for (int tries = 0; now < due && tries < 1000; ++tries) {
      host.Sleep(due - now);
      now = host.SteadySeconds();
    }
  }
  const Picture picture = VisiblePicture();
  host.Present(picture.pixels, picture.width, picture.height);
  g.lastPresent = now;
  g.presentedBefore = true;
}

void SetScreen(int mode, int activePage, int visiblePage) {
  if (mode != 0 && mode != 7 && mode != 9) display::Fail("no such screen mode");
  if (activePage < 0 || activePage >= display::kPages || visiblePage < 0 || visiblePage >= display::kPages) {
    display::Fail("no such page");
  }
  display::EnterMode(mode, activePage, visiblePage);
  internal::PresentVisiblePage();
}

void SetTextGrid(int columns, int rows) {
  if (columns != g.columns || rows != display::kMaxRows)
    display::Fail("text grid not available in this mode");
  g.rows = rows;
  g.row = 1;
  g.column = 1;
}

void CopyPage(int source, int destination) {
  if (source < 0 || source >= display::kPages || destination < 0 || destination >= display::kPages) {
    display::Fail("no such page");
  }
  if (source != destination) {
    if (display::KeepPixels()) {
      std::memcpy(g.pixels[destination].data(), g.pixels[source].data(), g.pixels[source].size());
    }
    if (display::KeepCells()) g.cells[destination] = g.cells[source];
  }
  if (destination == g.visiblePage) internal::PresentVisiblePage();
}

void ClearScreen() {
  if (display::KeepPixels()) std::memset(g.pixels[g.activePage].data(), 0, g.pixels[g.activePage].size());
  if (display::KeepCells()) {
    display::ClearCells(g.activePage, g.mode == 0 ? display::BlankCell() : display::Cell{});
  }
  g.row = 1;
  g.column = 1;
  display::ShowTextChange();
}

void SetColour(int foreground, int background) {
  display::CheckColour(foreground);
  if (background != -1) display::CheckColour(background);
  g.foreground = foreground;
  g.penColour = foreground;
  if (background != -1) g.background = background;
}

int ForegroundColour() { return g.foreground; }

int PenColour() { return g.penColour; }

void SetPenColour(int colour) {
  display::CheckColour(colour);
  g.penColour = colour;
}

void Locate(int row, int column) {
  if (row < 1 || row > g.rows) display::Fail("row outside the text grid");
  if (column >= 0 && (column < 1 || column > g.columns)) display::Fail("column outside the text grid");
  // The current column as CursorColumn tells it: after a filled row that is
  // column 1, where the next character would go.
  if (column < 0) column = CursorColumn();
  g.row = row;
  g.column = column;
}

int CursorRow() { return g.column > g.columns ? std::min(g.row + 1, g.rows) : g.row; }
int CursorColumn() { return g.column > g.columns ? 1 : g.column; }

void PrintText(std::string_view text, bool lineEnd) {
  const int rest = g.column > g.columns ? 0 : g.columns - g.column + 1;
  // An item that does not fit starts on a fresh row, unless it is already at
  // the start of one (then it wraps character by character).
  if (g.column != 1 && static_cast<int>(text.size()) > rest) display::NewLine();
  display::PutCharacters(text);
  if (lineEnd) display::NewLine();
  display::ShowTextChange();
}

void PrintNumber(float value, bool lineEnd) { PrintText(NumberText(value) + " ", lineEnd); }

Picture VisiblePicture() {
  if (g.mode == 0) {
    if (g.drawPixels) display::RenderTextPage(g.visiblePage);
    return Picture{g.width, g.height, g.textPicture.data()};
  }
  return Picture{g.width, g.height, g.pixels[g.visiblePage].data()};
}

std::string TextScreenUtf8() {
  std::string screen;
  std::size_t keep = 0;  // length up to the last row with text
  for (int row = 0; row < display::kMaxRows; ++row) {
    const display::Cell* cells = &g.cells[g.visiblePage][row * display::kMaxColumns];
    int length = g.columns;
    while (length > 0 && font::kCp437Unicode[cells[length - 1].code] == U' ') --length;
    for (int column = 0; column < length; ++column)
      display::AppendUtf8(screen, font::kCp437Unicode[cells[column].code]);
    screen += '\n';
    if (length > 0) keep = screen.size();
  }
  screen.resize(keep);
  return screen;
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) display::AppendUtf8(out, font::kCp437Unicode[static_cast<std::uint8_t>(c)]);
  return out;
}

void SetPictureDrawing(bool on) { g.drawPixels = on; }
bool PictureDrawing() { return g.drawPixels; }

int ScreenMode() { return g.mode; }
int ScreenWidth() { return g.width; }
int ScreenHeight() { return g.height; }

}  // namespace zorax
