// What the writer and the reader of a recording share: the step codes, the
// limits, the block head and the header's encoding. For src/recordings alone.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>

#include "machine/rules.h"
#include "recordings/recording.h"

namespace zorax::replay {

namespace format {

// Step codes of the unpacked stream.
enum Op : std::uint8_t {
  kOpPresent = 0x01,
  kOpSleep = 0x02,
  kOpYield = 0x03,
  kOpTone = 0x04,
  kOpPump = 0x05,        // events that brought nothing
  kOpPumpInputs = 0x06,  // count, then the inputs
  kOpSteadySame = 0x07,  // the steady clock read as last time (or as the last mark)
  kOpSteady = 0x08,      // signed difference in microseconds
  kOpLocalSame = 0x09,   // local time read as last time
  kOpLocalNext = 0x0A,   // one millisecond on
  kOpLocal = 0x0B,       // signed difference in milliseconds
  kOpMark = 0x0C,        // signed difference in microseconds from the last steady value
  kOpExit = 0x0D,        // signed status
  kOpEnd = 0x0E,         // signed status
};
// Input codes inside kOpPumpInputs.
enum InputCode : std::uint8_t { kInKeystroke = 0x01, kInPort = 0x02, kInRelease = 0x03 };
// A keystroke's flags: its key follows its characters; it is a repeat.
constexpr std::uint8_t kKeyKnown = 1, kKeyRepeat = 2;
// Port bits.
constexpr std::uint8_t kPortPresent = 1, kPortBottom = 2, kPortTop = 4;

constexpr std::size_t kPackThreshold = 64 * 1024;  // raw steps packed in pieces of this size
constexpr std::uint32_t kMaxBlockBytes = 64u << 20;
constexpr std::size_t kUnpackPiece = 64 * 1024;
constexpr std::uint64_t kMaxInputsPerPump = 65536;
constexpr std::size_t kBlockHead = 8;  // length and CRC-32

inline std::uint32_t Crc(const void* data, std::size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const auto* bytes = static_cast<const Bytef*>(data);
  // crc32 takes at most a uInt at a time.
  while (size > 0) {
    uInt piece = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
    crc = crc32(crc, bytes, piece);
    bytes += piece;
    size -= piece;
  }
  return static_cast<std::uint32_t>(crc);
}

inline void PutU16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void PutU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline std::uint32_t GetU32(const std::string& in, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return v;
}

inline std::string ByteText(std::size_t at) { return "byte " + std::to_string(at); }
inline std::string StepText(std::uint64_t step) { return "step " + std::to_string(step); }

inline void PutFile(std::string& out, const SavedFile& file) {
  out.push_back(file.present ? 1 : 0);
  std::size_t size = file.present ? file.bytes.size() : 0;
  PutU32(out, static_cast<std::uint32_t>(size));
  if (file.present) out.append(file.bytes, 0, size);
}

inline std::string EncodeHeader(const Header& header) {
  std::string h;
  std::string version = header.gameVersion.substr(0, 255);
  h.push_back(static_cast<char>(version.size()));
  h += version;
  PutU16(h, static_cast<std::uint16_t>(RulesRevision()));
  h.push_back(header.fullscreen ? 1 : 0);
  PutU64(h, static_cast<std::uint64_t>(header.startedAt));
  PutFile(h, header.settings);
  PutFile(h, header.scores);
  return h;
}

// "made by ZORAX 1.2.0 (rules revision 4), newer than this program, which
// plays rules revisions 1 to 3: use ZORAX 1.2.0 or later". The version as
// the recording spells it, printable characters only.
inline std::string NewerText(const Header& header, bool named, const std::string& what) {
  const std::string version = PrintableText(header.gameVersion);
  const bool known = named && !version.empty();
  std::string text = (known ? "made by ZORAX " + version : std::string("made by a later version of ZORAX")) + " (" +
                     what;
  if (header.rulesRevision > 0 && what.rfind("rules revision", 0) != 0) {
    text += ", rules revision " + std::to_string(header.rulesRevision);
  }
  text += "), newer than this program, which plays rules revisions 1 to " + std::to_string(kRulesRevision) +
          ": use " + (known ? "ZORAX " + version + " or later" : std::string("a later version"));
  return text;
}

}  // namespace format

// ---------------------------------------------------------------------------
// The reader's parts.

struct Reader::Stream {
  z_stream z{};
  bool open = false;
  bool moreOut = false;        // the last unpacking filled its whole piece
  std::size_t blockStart = 0;  // file offset of the block being unpacked
  std::uint64_t blocksRead = 0;
};

// Where a recording's bytes come from: read in order, a piece at a time.
struct Reader::Source {
  // Up to `n` bytes into `to`; fewer only at the end of the file (or at a
  // fault reading it: `error` then says what).
  std::function<std::size_t(char* to, std::size_t n)> read;
  std::int64_t knownSize = -1;  // the whole file's, when known up front
  std::size_t consumed = 0;
  std::string error;

  std::size_t Read(char* to, std::size_t n) {
    std::size_t got = read(to, n);
    consumed += got;
    return got;
  }
};

namespace format {
constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;
constexpr std::size_t kLeadBytes = 14;  // magic, format version, header length
}  // namespace format

}  // namespace zorax::replay
