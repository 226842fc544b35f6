// What changed between two pictures, so that the page redraws only that.
// Plain C++, tested natively.
#pragma once

#include <cstdint>

namespace zorax::web {

// A rectangle of the picture; empty when width is 0.
struct Region {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The smallest rectangle holding every pixel that differs between two
// pictures of the same size (width * height colour numbers, row by row).
Region ChangedRegion(const std::uint8_t* before, const std::uint8_t* after, int width, int height);

}  // namespace zorax::web
