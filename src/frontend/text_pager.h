// The help and licence pages.
#pragma once

#include "core/text_table.h"

namespace zorax {

// text is TextMark::kHelp or TextMark::kLicence.
void TextPager(TextMark text);

}  // namespace zorax
