// The text form of a single-precision number, as printed items and data files
// show it: a sign position, at most 7 significant digits, exponent form for
// numbers too large or too small for 7 places.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/platform.h"

namespace zorax {

namespace {
constexpr int kSignificantDigits = 7;
}  // namespace

std::string NumberText(float value) {
  // A number that is no number at all can only come from an overflow
  // further up; report it as one instead of printing nonsense.
  if (!std::isfinite(value)) throw PlatformError(kOverflow, "number out of range");

  std::string text = std::signbit(value) && value != 0.0f ? "-" : " ";
  if (value == 0.0f) return text + "0";
  // A whole number of at most 7 digits (every score, count and coordinate
  // the screens show each frame) is its digits: the same text as below.
  const float size = std::fabs(value);
  if (size < 1e7f && size == std::floor(size)) return text + std::to_string(static_cast<long>(size));

  // The digits, rounded to 7 significant places from the exact value of the
  // float (so 0.1f, really 0.100000001..., gives "1000000" and exponent -1).
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.*e", kSignificantDigits - 1, std::fabs(static_cast<double>(value)));
  std::string mantissa;
  const char* p = buffer;
  for (; *p != 'e'; ++p) {
    if (*p != '.') mantissa += *p;
  }
  int exponent = std::atoi(p + 1);  // value = d.dddddd x 10^exponent
  while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
  const int digits = static_cast<int>(mantissa.size());

  const int beforePoint = exponent >= 0 ? exponent + 1 : 0;
  const int afterPoint = digits - 1 - exponent > 0 ? digits - 1 - exponent : 0;
  if (beforePoint <= kSignificantDigits && afterPoint <= kSignificantDigits) {
    if (exponent >= 0) {
      // Digits before the point, padded with zeros up to the point.
      for (int i = 0; i < beforePoint; ++i) text.push_back(i < digits ? mantissa[i] : '0');
      if (afterPoint > 0) {
        text.push_back('.');
        text.append(mantissa, beforePoint, std::string::npos);
      }
    } else {
      text.push_back('.');
      text.append(static_cast<std::size_t>(-exponent - 1), '0');
      text.append(mantissa);
    }
    return text;
  }

  text.push_back(mantissa[0]);
  if (digits > 1) {
    text.push_back('.');
    text.append(mantissa, 1, std::string::npos);
  }
  std::snprintf(buffer, sizeof buffer, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  text.append(buffer);
  return text;
}

}  // namespace zorax
