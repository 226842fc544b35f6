// Display modes, frame presentation and the text-layout helpers.
#pragma once

#include <string>
#include <string_view>

namespace zorax {

// Enters the mode of settings.screenModeIndex and publishes the metrics.
void SetDisplayMode();
// Shows the finished drawing page.
void PresentFrame();
// Prints n blanks and the text, centred on the current row (no line end).
void PrintCentered(std::string_view text);
// The text followed by blanks up to `width`; a longer text is never cut.
std::string PadField(std::string_view text, int width);

}  // namespace zorax
