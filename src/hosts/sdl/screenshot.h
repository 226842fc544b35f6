// Screenshots: the picture on show saved as ZORAX000.PNG, ZORAX001.PNG, ...
// in the data folder, at its own resolution.
#pragma once

#include <cstdint>
#include <string>

namespace zorax::sdl {

// The folder screenshots go to: ZORAX_DIR when it is set, else the player's
// data folder.
std::string ScreenshotFolder();

// Writes the picture (colour numbers) as the first free ZORAXnnn.PNG in
// `folder`, creating the folder (for the player alone) when it is missing.
// Returns the file's path, or "" with `error` set when nothing could be
// written.
std::string SaveScreenshot(const std::string& folder, const std::uint8_t* pixels, int width, int height,
                           std::string& error);

}  // namespace zorax::sdl
