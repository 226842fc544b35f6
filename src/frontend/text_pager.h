// The help and licence pages.
#pragma once

#include <string>
#include <vector>

#include "core/text_table.h"

namespace zorax {

// text is TextMark::kHelp or TextMark::kLicence.
void TextPager(TextMark text);
// Pages through a text given as its entries, in the same markup; the end of
// the list ends the text like "END".
void TextPager(const std::vector<std::string>& entries);

}  // namespace zorax
