// How a line and a number are read from a text file, the same on every
// system: the files service of each gives a reader `Peek(f)` (the next
// character, -1 at the end) and `Skip(f)`, found beside its file type.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>

namespace zorax::text_reading {

inline bool IsBlank(int c) { return c == ' ' || c == '\t'; }

// Consumes one line end: CR, CR LF or LF.
template <typename File>
bool SkipLineEnd(File& f) {
  int c = Peek(f);
  if (c == '\r') {
    Skip(f);
    if (Peek(f) == '\n') Skip(f);
    return true;
  }
  if (c == '\n') {
    Skip(f);
    return true;
  }
  return false;
}

// The rest of the line (at most `maxLength` characters of it kept), and its end.
template <typename File>
std::string ReadLine(File& f, std::size_t maxLength) {
  std::string line;
  for (int c = Peek(f); c >= 0 && c != '\r' && c != '\n'; c = Peek(f)) {
    if (line.size() < maxLength) line += static_cast<char>(c);
    Skip(f);
  }
  SkipLineEnd(f);
  return line;
}

// One item of a line: the number at its start, then up to the comma or the
// line's end.
template <typename File>
int ReadInteger(File& f) {
  while (IsBlank(Peek(f))) Skip(f);

  // The number at the start of the item: sign, digits, a fraction (rounded
  // off, a half to the even neighbour). No number reads as 0.
  bool negative = false;
  if (Peek(f) == '+' || Peek(f) == '-') {
    negative = Peek(f) == '-';
    Skip(f);
  }
  double value = 0;
  for (int c = Peek(f); c >= '0' && c <= '9'; c = Peek(f)) {
    if (value < 1e9) value = value * 10 + (c - '0');
    Skip(f);
  }
  if (Peek(f) == '.') {
    Skip(f);
    double scale = 0.1;
    for (int c = Peek(f); c >= '0' && c <= '9'; c = Peek(f)) {
      value += (c - '0') * scale;
      scale /= 10;
      Skip(f);
    }
  }
  // Whatever else the item holds up to its end is passed over.
  for (int c = Peek(f); c >= 0 && !IsBlank(c) && c != ',' && c != '\r' && c != '\n'; c = Peek(f)) Skip(f);
  while (IsBlank(Peek(f))) Skip(f);
  if (Peek(f) == ',') {
    Skip(f);
  } else {
    SkipLineEnd(f);
  }

  value = std::nearbyint(negative ? -value : value);
  if (value > 32767) return 32767;
  if (value < -32768) return -32768;
  return static_cast<int>(value);
}

}  // namespace zorax::text_reading
