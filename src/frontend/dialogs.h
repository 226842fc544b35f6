// The yes/no dialog and the quit question.
#pragma once

#include <string_view>

#include "core/state.h"

namespace zorax {

i16 YesNoDialog(std::string_view message, i16 defaultChoice);
void ConfirmQuit();

}  // namespace zorax
