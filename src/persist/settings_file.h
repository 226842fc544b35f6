// ZORAX.CFG: the settings record on disk.
#pragma once

#include <string>

namespace zorax {

std::string DataDirectory();
void LoadSettings();
void SaveSettings();

}  // namespace zorax
