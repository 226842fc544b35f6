// Entering the selected display mode, presenting a finished page, and the
// two text-layout helpers every screen uses.
#include "render/screen_mode.h"

#include "core/state.h"
#include "machine/platform.h"

namespace zorax {

namespace {
// An edited settings file may name a row that does not exist; the first
// mode stands in for it rather than reading outside the table.
const ScreenModeEntry& CurrentModeRow() {
  int index = settings.screenModeIndex;
  if (index < 0 || index >= static_cast<int>(run.screenModeTable.size())) index = 0;
  return run.screenModeTable[index];
}
}  // namespace

void SetDisplayMode() {
  const ScreenModeEntry& e = CurrentModeRow();
  run.screenWidth = e.pixelWidth;
  run.screenHeight = e.pixelHeight;
  run.cellWidth = e.cellWidth;
  run.cellHeight = e.cellHeight;
  run.playWidth = run.screenWidth;
  run.playHeight = static_cast<i16>(run.screenHeight - run.cellHeight);
  run.textColumns = e.textColumns;
  run.textRows = e.textRows;
  int visible = e.pageCopy != 0 ? 1 : 0;
  SetScreen(e.mode, 0, visible);
  SetTextGrid(run.textColumns, run.textRows);
}

void PresentFrame() {
  if (CurrentModeRow().pageCopy != 0) CopyPage(0, 1);
}

void PrintCentered(std::string_view text) {
  double blanks = RoundHalfEven((run.textColumns - static_cast<double>(text.size())) / 2.0);
  // A text wider than the screen has no place to go: an illegal call.
  if (blanks < 0) throw PlatformError(kIllegalFunctionCall, "centred text too long");
  std::string line(static_cast<std::size_t>(blanks), ' ');
  line += text;
  PrintText(line, false);
}

std::string PadField(std::string_view text, int width) {
  std::string field(text);
  if (static_cast<int>(field.size()) < width) field.append(width - field.size(), ' ');
  return field;
}

}  // namespace zorax
