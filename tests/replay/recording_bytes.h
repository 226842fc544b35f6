// A recording file's bytes taken apart and put together again, for the
// tests that damage or cut recordings: the header's length at byte 10, the
// header from byte 14, its CRC-32, then blocks of a length and a CRC-32.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zorax::replay {

inline std::uint32_t U32At(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
  return v;
}
inline void PutU32At(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline std::size_t FirstBlock(const std::string& s) { return 10 + 4 + U32At(s, 10) + 4; }

// Block boundaries: the offset after the header and after each block.
inline std::vector<std::size_t> BlockEnds(const std::string& s) {
  std::vector<std::size_t> ends;
  std::size_t at = FirstBlock(s);
  ends.push_back(at);
  while (at + 8 <= s.size()) {
    at += 8 + U32At(s, at);
    ends.push_back(at);
  }
  return ends;
}

// The header's fields changed by `change`, its length and checksum made to
// fit again.
inline std::string WithHeader(const std::string& s, const std::function<void(std::string&)>& change) {
  std::string header = s.substr(14, U32At(s, 10));
  change(header);
  std::string out =
      s.substr(0, 10) + std::string(4, '\0') + header + std::string(4, '\0') + s.substr(FirstBlock(s));
  PutU32At(out, 10, static_cast<std::uint32_t>(header.size()));
  PutU32At(out, 14 + header.size(),
           static_cast<std::uint32_t>(
               crc32(0L, reinterpret_cast<const Bytef*>(header.data()), static_cast<uInt>(header.size()))));
  return out;
}
// The rules revision stands after the version's length and text.
inline std::string WithRevision(const std::string& s, int revision) {
  return WithHeader(s, [revision](std::string& h) {
    std::size_t at = 1 + static_cast<unsigned char>(h[0]);
    h[at] = static_cast<char>(revision & 0xff);
    h[at + 1] = static_cast<char>(revision >> 8);
  });
}

}  // namespace zorax::replay
