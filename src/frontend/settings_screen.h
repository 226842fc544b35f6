// The settings screen.
#pragma once

namespace zorax {

void SettingsScreen();

}  // namespace zorax
