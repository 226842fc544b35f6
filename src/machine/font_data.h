// The display's code page 437 glyphs and the Unicode character of every code.
#pragma once

#include <cstdint>

namespace zorax::font {

// One byte per pixel row, the leftmost pixel in the top bit.
extern const std::uint8_t kGlyphs8x8[256][8];    // 320 x 200 mode
extern const std::uint8_t kGlyphs8x14[256][14];  // 640 x 350 mode
extern const std::uint8_t kGlyphs8x16[256][16];  // text mode
// Code page 437 as Unicode: 0 is a blank, 1..31 and 127 their graphic symbols.
extern const char32_t kCp437Unicode[256];

}  // namespace zorax::font
