// ZORAX.CFG: the settings record on disk.
#pragma once

#include <string>

namespace zorax {

std::string DataDirectory();
void LoadSettings();
// Writes the whole record. False when the file could not be opened (the
// error number is in lastError) and nothing was written: the screens then
// ask whether to try again (SaveSettingsAsking). Any later failure ends the
// program through the fatal-error screen.
bool SaveSettings();

}  // namespace zorax
