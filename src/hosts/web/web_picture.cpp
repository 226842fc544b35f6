// The changed rectangle of a picture: whole rows are compared first, and only
// the changed rows are searched for their first and last changed pixel.
#include "hosts/web/web_picture.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace zorax::web {

Region ChangedRegion(const std::uint8_t* before, const std::uint8_t* after, int width, int height) {
  Region region;
  if (before == nullptr || after == nullptr || width <= 0 || height <= 0) return region;
  const std::size_t w = static_cast<std::size_t>(width);
  auto rowDiffers = [&](int y) { return std::memcmp(before + y * w, after + y * w, w) != 0; };
  int top = 0;
  while (top < height && !rowDiffers(top)) ++top;
  if (top == height) return region;
  int bottom = height - 1;
  while (!rowDiffers(bottom)) --bottom;

  int left = width, right = -1;
  for (int y = top; y <= bottom; ++y) {
    const std::uint8_t* a = before + y * w;
    const std::uint8_t* b = after + y * w;
    // Only the columns outside what is known to change need a look.
    for (int x = 0; x < left; ++x) {
      if (a[x] != b[x]) {
        left = x;
        break;
      }
    }
    for (int x = width - 1; x > right; --x) {
      if (a[x] != b[x]) {
        right = x;
        break;
      }
    }
  }
  region.x = left;
  region.y = top;
  region.width = right - left + 1;
  region.height = bottom - top + 1;
  return region;
}

}  // namespace zorax::web
