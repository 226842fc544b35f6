// The yes/no dialog, the quit question and the settings save that asks
// again when the file cannot be opened.
#pragma once

#include <string_view>

#include "core/state.h"

namespace zorax {

i16 YesNoDialog(std::string_view message, i16 defaultChoice);
void ConfirmQuit();
// SaveSettings, asking "Failed to save settings. Try again?" (default Yes)
// each time the file cannot be opened, until it is saved or the player says
// No. The settings screen and the ship unlocks save through it.
void SaveSettingsAsking();

}  // namespace zorax
