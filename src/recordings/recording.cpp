// The recording file: its header, its blocks of one zlib stream, and the
// steps inside, written and read back.
#include "recordings/recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

#include "machine/platform.h"

namespace zorax::replay {

namespace {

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

std::uint32_t Crc(const void* data, std::size_t size) {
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

void PutU16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
std::uint32_t GetU32(const std::string& in, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return v;
}

std::string ByteText(std::size_t at) { return "byte " + std::to_string(at); }
std::string StepText(std::uint64_t step) { return "step " + std::to_string(step); }

void PutFile(std::string& out, const SavedFile& file) {
  out.push_back(file.present ? 1 : 0);
  std::size_t size = file.present ? file.bytes.size() : 0;
  PutU32(out, static_cast<std::uint32_t>(size));
  if (file.present) out.append(file.bytes, 0, size);
}

std::string EncodeHeader(const Header& header) {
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
std::string NewerText(const Header& header, bool named, const std::string& what) {
  std::string version;
  for (char c : header.gameVersion) {
    version += static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126 ? '?' : c;
  }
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

}  // namespace

const char* CallName(Call call) {
  switch (call) {
    case Call::kPresent:
      return "a picture shown";
    case Call::kPumpEvents:
      return "events";
    case Call::kSteadySeconds:
      return "a steady-clock reading";
    case Call::kLocalSeconds:
      return "a local-time reading";
    case Call::kSleep:
      return "a sleep";
    case Call::kYield:
      return "a yield";
    case Call::kTone:
      return "a tone";
  }
  return "?";
}

bool Input::operator==(const Input& other) const {
  return kind == other.kind && keystroke == other.keystroke && key == other.key && repeat == other.repeat &&
         port.present == other.port.present && port.x == other.port.x && port.y == other.port.y &&
         port.bottom == other.port.bottom && port.top == other.port.top;
}

// ---------------------------------------------------------------------------
// Writing.

struct Writer::Stream {
  z_stream z{};
  bool open = false;
};

Writer::Writer(const Header& header, Sink sink)
    : sink_(std::move(sink)), stream_(std::make_unique<Stream>()) {
  std::string out(kMagic);
  PutU16(out, kFormatVersion);
  std::string h = EncodeHeader(header);
  PutU32(out, static_cast<std::uint32_t>(h.size()));
  out += h;
  PutU32(out, Crc(h.data(), h.size()));
  Emit(out.data(), out.size());
  if (deflateInit2(&stream_->z, Z_BEST_COMPRESSION, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    if (ok()) error_ = "cannot start packing";
    return;
  }
  stream_->open = true;
}

Writer::~Writer() {
  if (stream_->open) deflateEnd(&stream_->z);
}

void Writer::Emit(const void* data, std::size_t size) {
  if (!ok()) return;
  if (!sink_(data, size)) {
    error_ = "the recording could not be written";
    return;
  }
  written_ += size;
}

void Writer::Op(std::uint8_t code) { raw_.push_back(static_cast<char>(code)); }

void Writer::Varint(std::uint64_t value) {
  while (value >= 0x80) {
    raw_.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  raw_.push_back(static_cast<char>(value));
}

void Writer::Signed(std::int64_t value) {
  // Zigzag: small magnitudes of either sign take few bytes.
  auto u = static_cast<std::uint64_t>(value);
  Varint((u << 1) ^ (value < 0 ? ~std::uint64_t{0} : 0));
}

void Writer::Pack(int flush) {
  if (!ok() || !stream_->open) return;
  z_stream& z = stream_->z;
  z.next_in = reinterpret_cast<Bytef*>(raw_.data());
  z.avail_in = static_cast<uInt>(raw_.size());
  char piece[16384];
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(piece);
    z.avail_out = sizeof piece;
    int result = deflate(&z, flush);
    if (result == Z_STREAM_ERROR) {
      error_ = "the steps could not be packed";
      return;
    }
    packed_.append(piece, sizeof piece - z.avail_out);
    if (flush == Z_FINISH) {
      if (result == Z_STREAM_END) break;
    } else if (z.avail_in == 0 && z.avail_out != 0) {
      break;
    }
  }
  raw_.clear();
  if (flush == Z_NO_FLUSH) return;
  // A whole block: everything up to here unpacks from the blocks written.
  std::string head;
  PutU32(head, static_cast<std::uint32_t>(packed_.size()));
  PutU32(head, Crc(packed_.data(), packed_.size()));
  head += packed_;
  packed_.clear();
  Emit(head.data(), head.size());
}

void Writer::Plain(Call call) {
  if (!ok() || ended_) return;
  switch (call) {
    case Call::kPresent:
      Op(kOpPresent);
      break;
    case Call::kSleep:
      Op(kOpSleep);
      break;
    case Call::kYield:
      Op(kOpYield);
      break;
    case Call::kTone:
      Op(kOpTone);
      break;
    case Call::kPumpEvents:
      Op(kOpPump);
      break;
    case Call::kSteadySeconds:
      Steady(lastMicros_);
      return;
    case Call::kLocalSeconds:
      Local(lastMillis_);
      return;
  }
  ++steps_;
  if (raw_.size() >= kPackThreshold) Pack(Z_NO_FLUSH);
}

void Writer::Steady(std::int64_t micros) {
  if (!ok() || ended_) return;
  std::int64_t delta = micros - lastMicros_;
  if (delta == 0) {
    Op(kOpSteadySame);
  } else {
    Op(kOpSteady);
    Signed(delta);
  }
  lastMicros_ = micros;
  ++steps_;
  if (raw_.size() >= kPackThreshold) Pack(Z_NO_FLUSH);
}

void Writer::Local(std::int64_t millis) {
  if (!ok() || ended_) return;
  std::int64_t delta = millis - lastMillis_;
  if (delta == 0) {
    Op(kOpLocalSame);
  } else if (delta == 1) {
    Op(kOpLocalNext);
  } else {
    Op(kOpLocal);
    Signed(delta);
  }
  lastMillis_ = millis;
  ++steps_;
  if (raw_.size() >= kPackThreshold) Pack(Z_NO_FLUSH);
}

void Writer::Pump(const std::vector<Input>& inputs) {
  if (!ok() || ended_) return;
  if (inputs.empty()) {
    Op(kOpPump);
  } else {
    Op(kOpPumpInputs);
    Varint(inputs.size());
    for (const Input& input : inputs) {
      if (input.kind == Input::Kind::kKeystroke) {
        Op(kInKeystroke);
        std::uint8_t flags = input.key != 0 ? (kKeyKnown | (input.repeat ? kKeyRepeat : 0)) : 0;
        raw_.push_back(static_cast<char>(flags));
        std::string_view key = std::string_view(input.keystroke).substr(0, 2);
        raw_.push_back(static_cast<char>(key.size()));
        raw_.append(key);
        if (flags & kKeyKnown) Signed(input.key);
      } else if (input.kind == Input::Kind::kRelease) {
        Op(kInRelease);
        Signed(input.key);
      } else {
        Op(kInPort);
        const PortState& p = input.port;
        raw_.push_back(static_cast<char>((p.present ? kPortPresent : 0) | (p.bottom ? kPortBottom : 0) |
                                         (p.top ? kPortTop : 0)));
        raw_.push_back(static_cast<char>(p.x < 0 ? 0 : (p.x > 255 ? 255 : p.x)));
        raw_.push_back(static_cast<char>(p.y < 0 ? 0 : (p.y > 255 ? 255 : p.y)));
      }
    }
  }
  ++steps_;
  if (raw_.size() >= kPackThreshold) Pack(Z_NO_FLUSH);
}

void Writer::Exit(int status) {
  if (!ok() || ended_) return;
  Op(kOpExit);
  Signed(status);
}

void Writer::Mark(std::int64_t micros) {
  if (!ok() || ended_) return;
  Op(kOpMark);
  Signed(micros - lastMicros_);
  lastMicros_ = micros;
}

void Writer::End(int status) {
  if (!ok() || ended_) return;
  Op(kOpEnd);
  Signed(status);
  Pack(Z_FINISH);
  ended_ = true;
  if (stream_->open) {
    deflateEnd(&stream_->z);
    stream_->open = false;
  }
}

void Writer::Flush() {
  if (!ok() || ended_ || (raw_.empty() && packed_.empty())) return;
  Pack(Z_SYNC_FLUSH);
}

// ---------------------------------------------------------------------------
// Reading.

struct Reader::Stream {
  z_stream z{};
  bool open = false;
  bool moreOut = false;        // the last unpacking filled its whole piece
  std::size_t blockStart = 0;  // file offset of the block being unpacked
  std::uint64_t blocksRead = 0;
};

Reader::Reader() : stream_(std::make_unique<Stream>()) {}

Reader::~Reader() {
  if (stream_->open) inflateEnd(&stream_->z);
}

bool Reader::Fail(Problem problem, std::string message) {
  if (problem_ == Problem::kNone) {
    problem_ = problem;
    message_ = std::move(message);
  }
  return false;
}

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

namespace {
constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;
constexpr std::size_t kLeadBytes = 14;  // magic, format version, header length
}  // namespace

void Reader::Reset() {
  // A reader opened again starts afresh.
  if (stream_->open) inflateEnd(&stream_->z);
  stream_ = std::make_unique<Stream>();
  header_ = Header{};
  file_.clear();
  file_.shrink_to_fit();
  base_ = 0;
  filePos_ = 0;
  streamEnded_ = false;
  out_.clear();
  outPos_ = 0;
  problem_ = Problem::kNone;
  message_.clear();
  ended_ = false;
  steps_ = 0;
  lastMicros_ = 0;
  lastMillis_ = 0;
  allowance_ = kStillSteps;
  clockHigh_ = 0;
}

bool Reader::Open(std::string bytes) {
  Reset();
  file_ = std::move(bytes);
  Source input;
  input.knownSize = static_cast<std::int64_t>(file_.size());
  input.read = [this, &input](char* to, std::size_t n) {
    std::size_t got = std::min(n, file_.size() - input.consumed);
    std::memcpy(to, file_.data() + input.consumed, got);
    return got;
  };
  if (!ReadHead(input)) return false;
  // The blocks are read where they stand.
  filePos_ = input.consumed;
  return StartUnpacking();
}

bool Reader::OpenFile(const std::string& path) {
  Reset();
  // Without waiting for a writer (a pipe nobody writes to reads as empty);
  // then reads wait for what is still to come, as from a file.
  int fd = OpenHostForReading(path);
  if (fd < 0) return Fail(Problem::kDamaged, std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    std::string why = S_ISDIR(st.st_mode) ? "it is a folder" : std::strerror(errno);
    ::close(fd);
    return Fail(Problem::kDamaged, why);
  }
  Source input;
  if (S_ISREG(st.st_mode)) input.knownSize = static_cast<std::int64_t>(st.st_size);
  bool tooLarge = false;
  input.read = [&](char* to, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      if (input.consumed + got >= kMaxFileBytes + 1) {
        tooLarge = true;
        break;
      }
      std::size_t want = std::min(n - got, kMaxFileBytes + 1 - (input.consumed + got));
      ssize_t r = ::read(fd, to + got, want);
      if (r < 0) {
        if (errno == EINTR) continue;
        input.error = std::strerror(errno);
        break;
      }
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
    }
    return got;
  };
  bool ok = input.knownSize > static_cast<std::int64_t>(kMaxFileBytes)
                ? Fail(Problem::kDamaged, "it is larger than 1 GiB")
                : ReadHead(input);
  if (ok) {
    // The blocks: the rest of the file, held once (the header's files are
    // in header() alone).
    base_ = input.consumed;
    // Reserved as the file stood when opened; one that changed meanwhile
    // is read as it is now.
    if (input.knownSize >= static_cast<std::int64_t>(base_)) {
      file_.reserve(static_cast<std::size_t>(input.knownSize) - base_);
    }
    char piece[65536];
    while (std::size_t got = input.Read(piece, sizeof piece)) file_.append(piece, got);
    file_.shrink_to_fit();
    filePos_ = base_;
  }
  ::close(fd);
  if (tooLarge || !input.error.empty()) {
    // Said as such, whatever the bytes read so far looked like.
    problem_ = Problem::kNone;
    message_.clear();
    return Fail(Problem::kDamaged, tooLarge ? "it is larger than 1 GiB" : "cannot be read: " + input.error);
  }
  if (!ok) return false;
  return StartUnpacking();
}

bool Reader::StartUnpacking() {
  if (inflateInit(&stream_->z) != Z_OK) return Fail(Problem::kDamaged, "cannot start unpacking");
  stream_->open = true;
  return true;
}

bool Reader::ReadHead(Source& input) {
  char lead[kLeadBytes];
  const std::size_t size = input.Read(lead, sizeof lead);  // the file's size when it is shorter
  const std::string_view head(lead, size);
  if (size == 0) return Fail(Problem::kDamaged, "the file is empty");
  std::size_t magicLength = kMagic.size();
  if (size < magicLength) {
    if (kMagic.compare(0, size, head) == 0) {
      return Fail(Problem::kCutOff, "cut off at byte " + std::to_string(size) + ", inside its first 8 bytes");
    }
    return Fail(Problem::kDamaged, "not a ZORAX recording (it does not start with \"ZORAXREC\")");
  }
  if (head.compare(0, magicLength, kMagic) != 0) {
    return Fail(Problem::kDamaged, "not a ZORAX recording (it does not start with \"ZORAXREC\")");
  }
  if (size < magicLength + 2)
    return Fail(Problem::kCutOff, "cut off at " + ByteText(size) + ", in the format version");
  int version = static_cast<unsigned char>(lead[8]) | (static_cast<unsigned char>(lead[9]) << 8);
  header_.formatVersion = version;
  if (version < 1) return Fail(Problem::kDamaged, "recording format 0 at byte 8 does not exist");
  const bool newerFormat = version > kFormatVersion;
  const std::string formatText = "recording format " + std::to_string(version);
  const std::size_t lengthAt = magicLength + 2;
  // A later format that stops before its version could be read is still
  // a later version's.
  if (newerFormat && size < lengthAt + 4) return Fail(Problem::kNewer, NewerText(header_, false, formatText));
  if (size < lengthAt + 4)
    return Fail(Problem::kCutOff, "cut off at " + ByteText(size) + ", in the header's length");
  // The header holds two whole files: its length is bounded only by the
  // file's own. Its fields are read straight into header(), once.
  std::uint32_t headerLength = 0;
  for (int i = 0; i < 4; ++i)
    headerLength |= static_cast<std::uint32_t>(static_cast<unsigned char>(lead[lengthAt + i])) << (8 * i);
  const std::size_t headerAt = lengthAt + 4;
  auto cutOff = [&](std::size_t fileSize) {
    if (newerFormat) return Fail(Problem::kNewer, NewerText(header_, false, formatText));
    return Fail(Problem::kCutOff, "cut off at " + ByteText(fileSize) + ", inside the header (" +
                                      std::to_string(headerLength) + " bytes from byte " +
                                      std::to_string(headerAt) + ")");
  };
  const bool sizeKnown = input.knownSize >= 0;
  if (sizeKnown &&
      static_cast<std::uint64_t>(input.knownSize) - headerAt < static_cast<std::uint64_t>(headerLength) + 4) {
    return cutOff(static_cast<std::size_t>(input.knownSize));
  }

  uLong crc = crc32(0L, Z_NULL, 0);
  std::size_t left = headerLength;  // header bytes not yet read
  bool fits = true;                 // the fields read so far add up
  bool ended = false;               // the file ended inside the header
  // The next `n` bytes of the header, appended to `into` (or passed over).
  auto take = [&](std::size_t n, std::string* into) {
    if (!fits || ended) return false;
    if (n > left) {
      fits = false;
      return false;
    }
    if (into != nullptr && sizeKnown) into->reserve(into->size() + n);
    char piece[65536];
    while (n > 0) {
      std::size_t want = std::min(n, sizeof piece);
      std::size_t got = input.Read(piece, want);
      crc = crc32(crc, reinterpret_cast<const Bytef*>(piece), static_cast<uInt>(got));
      if (into != nullptr) into->append(piece, got);
      left -= got;
      n -= got;
      if (got < want) {
        ended = true;
        return false;
      }
    }
    return true;
  };
  std::string small;
  auto number = [&](std::size_t n, std::uint64_t& out) {
    small.clear();
    if (!take(n, &small)) return false;
    out = 0;
    for (std::size_t i = 0; i < n; ++i)
      out |= static_cast<std::uint64_t>(static_cast<unsigned char>(small[i])) << (8 * i);
    return true;
  };
  std::uint64_t versionLength = 0, revision = 0, flags = 0, started = 0;
  bool named = number(1, versionLength) && take(versionLength, &header_.gameVersion) &&
               (version < 2 || number(2, revision));
  header_.rulesRevision = static_cast<int>(revision);
  if (newerFormat) {
    // A later format keeps the version and the revision first: enough to
    // say which build to use.
    return Fail(Problem::kNewer, NewerText(header_, named, formatText));
  }
  if (named && number(1, flags) && number(8, started)) {
    if (flags > 1) fits = false;
    header_.fullscreen = flags == 1;
    header_.startedAt = static_cast<std::int64_t>(started);
    for (SavedFile* file : {&header_.settings, &header_.scores}) {
      std::uint64_t present = 0, length = 0;
      if (!number(1, present) || !number(4, length)) break;
      if (present > 1 || (present == 0 && length != 0)) {
        fits = false;
        break;
      }
      file->present = present == 1;
      if (!take(length, &file->bytes)) break;
    }
  }
  if (left != 0 && !ended) {
    // Fields that do not add up to the header's length: the rest is read
    // for its checksum only.
    fits = false;
    char piece[65536];
    while (left > 0) {
      std::size_t want = std::min(left, sizeof piece);
      std::size_t got = input.Read(piece, want);
      crc = crc32(crc, reinterpret_cast<const Bytef*>(piece), static_cast<uInt>(got));
      left -= got;
      if (got < want) {
        ended = true;
        break;
      }
    }
  }
  char stored[4];
  if (ended || input.Read(stored, 4) < 4) {
    // Only a file whose size was not known up front (a pipe), or one cut
    // while it was read, ends here.
    return cutOff(input.consumed);
  }
  std::uint32_t storedCrc = 0;
  for (int i = 0; i < 4; ++i)
    storedCrc |= static_cast<std::uint32_t>(static_cast<unsigned char>(stored[i])) << (8 * i);
  if (static_cast<std::uint32_t>(crc) != storedCrc) {
    return Fail(Problem::kDamaged, "the header (bytes " + std::to_string(headerAt) + " to " +
                                       std::to_string(headerAt + headerLength + 3) +
                                       ") is damaged: its checksum does not match");
  }
  if (!fits) {
    return Fail(Problem::kDamaged, "the header's fields from " + ByteText(headerAt) + " do not add up");
  }
  if (version >= 2 && header_.rulesRevision < 1) {
    return Fail(Problem::kDamaged, "the header names rules revision 0, which no build has played");
  }
  if (header_.rulesRevision > kRulesRevision) {
    return Fail(Problem::kNewer,
                NewerText(header_, true, "rules revision " + std::to_string(header_.rulesRevision)));
  }
  return true;
}

bool Reader::NextBlock() {
  Stream& s = *stream_;
  const std::size_t size = base_ + file_.size();
  if (filePos_ == size) {
    return Fail(Problem::kCutOff, "the recording stops after " + StepText(steps_) + " (" + ByteText(size) +
                                      ") without its end: the program that made it was stopped");
  }
  if (size - filePos_ < kBlockHead) {
    return Fail(Problem::kCutOff, "cut off at " + ByteText(size) + ", in the head of the block at " +
                                      ByteText(filePos_) + " (after " + StepText(steps_) + ")");
  }
  std::uint32_t length = GetU32(file_, filePos_ - base_);
  std::uint32_t crc = GetU32(file_, filePos_ - base_ + 4);
  if (length == 0 || length > kMaxBlockBytes) {
    return Fail(Problem::kDamaged, "the block at " + ByteText(filePos_) + " has an impossible length (" +
                                       std::to_string(length) + " bytes)");
  }
  if (size - filePos_ - kBlockHead < length) {
    return Fail(Problem::kCutOff, "cut off at " + ByteText(size) + ", inside the block of " +
                                      std::to_string(length) + " bytes at " + ByteText(filePos_) +
                                      " (after " + StepText(steps_) + ")");
  }
  const char* data = file_.data() + (filePos_ - base_) + kBlockHead;
  if (Crc(data, length) != crc) {
    return Fail(Problem::kDamaged,
                "the block at " + ByteText(filePos_) + " is damaged: its checksum does not match");
  }
  s.blockStart = filePos_;
  s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  s.z.avail_in = length;
  filePos_ += kBlockHead + length;
  ++s.blocksRead;
  return true;
}

bool Reader::Pull() {
  Stream& s = *stream_;
  if (problem_ != Problem::kNone || streamEnded_) return false;
  if (s.z.avail_in == 0 && !s.moreOut) return NextBlock();
  // Keep what is still to be read at the front.
  if (outPos_ > 0) {
    out_.erase(0, outPos_);
    outPos_ = 0;
  }
  std::size_t before = out_.size();
  out_.resize(before + kUnpackPiece);
  s.z.next_out = reinterpret_cast<Bytef*>(out_.data() + before);
  s.z.avail_out = static_cast<uInt>(kUnpackPiece);
  int result = inflate(&s.z, Z_NO_FLUSH);
  s.moreOut = s.z.avail_out == 0;
  out_.resize(before + kUnpackPiece - s.z.avail_out);
  if (result == Z_STREAM_END) {
    streamEnded_ = true;
    s.moreOut = false;
    if (s.z.avail_in != 0 || filePos_ != base_ + file_.size()) {
      std::size_t at = filePos_ - s.z.avail_in;
      return Fail(Problem::kDamaged, "there are bytes after the end of the steps, from " + ByteText(at));
    }
    return true;
  }
  if (result == Z_BUF_ERROR) {
    // Nothing more from this block: the next one follows.
    s.moreOut = false;
    return true;
  }
  if (result != Z_OK) {
    std::string why = s.z.msg != nullptr ? s.z.msg : "bad data";
    return Fail(Problem::kDamaged,
                "the block at " + ByteText(s.blockStart) + " cannot be unpacked (" + why + ")");
  }
  return true;
}

bool Reader::Need(std::size_t count) {
  while (out_.size() - outPos_ < count) {
    if (streamEnded_) {
      return Fail(Problem::kDamaged, "the steps stop in " + StepText(steps_ + 1) + ", without the end step");
    }
    if (!Pull()) return false;
  }
  return true;
}

bool Reader::Byte(std::uint8_t& out) {
  if (!Need(1)) return false;
  out = static_cast<std::uint8_t>(out_[outPos_++]);
  return true;
}

bool Reader::Varint(std::uint64_t& out) {
  out = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    std::uint8_t b;
    if (!Byte(b)) return false;
    if (shift == 63 && (b & 0x7E) != 0) break;
    out |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return true;
  }
  return Fail(Problem::kDamaged, "a number too long for 64 bits in " + StepText(steps_ + 1));
}

bool Reader::Signed(std::int64_t& out) {
  std::uint64_t u;
  if (!Varint(u)) return false;
  out = static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
  return true;
}

bool Reader::ReadInputs(std::vector<Input>& inputs) {
  std::uint64_t count;
  if (!Varint(count)) return false;
  if (count == 0 || count > kMaxInputsPerPump) {
    return Fail(Problem::kDamaged,
                "events with " + std::to_string(count) + " inputs in " + StepText(steps_ + 1));
  }
  inputs.clear();
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint8_t code;
    if (!Byte(code)) return false;
    Input input;
    if (code == kInKeystroke) {
      std::uint8_t flags, length;
      if (!Byte(flags) || !Byte(length)) return false;
      if ((flags & ~(kKeyKnown | kKeyRepeat)) != 0 || flags == kKeyRepeat) {
        return Fail(Problem::kDamaged,
                    "a keystroke in " + StepText(steps_ + 1) + " has flags this program does not know");
      }
      if (length < 1 || length > 2) {
        return Fail(Problem::kDamaged,
                    "a keystroke of " + std::to_string(length) + " characters in " + StepText(steps_ + 1));
      }
      if (!Need(length)) return false;
      input.kind = Input::Kind::kKeystroke;
      input.keystroke = out_.substr(outPos_, length);
      outPos_ += length;
      if (flags & kKeyKnown) {
        std::int64_t key;
        if (!Signed(key)) return false;
        if (key == 0 || key < std::numeric_limits<int>::min() || key > std::numeric_limits<int>::max()) {
          return Fail(Problem::kDamaged,
                      "a keystroke of key " + std::to_string(key) + " in " + StepText(steps_ + 1));
        }
        input.key = static_cast<int>(key);
        input.repeat = (flags & kKeyRepeat) != 0;
      }
    } else if (code == kInRelease) {
      std::int64_t key;
      if (!Signed(key)) return false;
      if (key < std::numeric_limits<int>::min() || key > std::numeric_limits<int>::max()) {
        return Fail(Problem::kDamaged,
                    "a key let go of number " + std::to_string(key) + " in " + StepText(steps_ + 1));
      }
      input.kind = Input::Kind::kRelease;
      input.key = static_cast<int>(key);
    } else if (code == kInPort) {
      std::uint8_t bits, x, y;
      if (!Byte(bits) || !Byte(x) || !Byte(y)) return false;
      if ((bits & ~(kPortPresent | kPortBottom | kPortTop)) != 0) {
        return Fail(Problem::kDamaged,
                    "a game-port reading in " + StepText(steps_ + 1) + " has unknown bits");
      }
      input.kind = Input::Kind::kPort;
      input.port =
          PortState{(bits & kPortPresent) != 0, x, y, (bits & kPortBottom) != 0, (bits & kPortTop) != 0};
    } else {
      return Fail(Problem::kDamaged,
                  "unknown input code " + std::to_string(code) + " in " + StepText(steps_ + 1));
    }
    inputs.push_back(std::move(input));
  }
  return true;
}

namespace {
bool AddChecked(std::int64_t a, std::int64_t b, std::int64_t& out) {
  return !__builtin_add_overflow(a, b, &out);
}
}  // namespace

bool Reader::Next(Event& event) {
  if (!NextEntry(event)) return false;
  if (event.kind != Event::Kind::kCall && event.kind != Event::Kind::kMark) return true;
  const bool clock = event.kind == Event::Kind::kMark || event.call == Call::kSteadySeconds;
  if (clock && event.value > clockHigh_) {
    // Differences as doubles: any two 64-bit readings apart.
    double seconds = (static_cast<double>(event.value) - static_cast<double>(clockHigh_)) / 1e6;
    allowance_ = std::min(kStillSteps, allowance_ + seconds * kStepsPerSecond);
    clockHigh_ = event.value;
  }
  allowance_ -= 1;
  if (allowance_ < 0) {
    return Fail(
        Problem::kDamaged,
        "not a real run: by " + StepText(steps_) + " its steps outrun its clock (a real run takes at most " +
            std::to_string(static_cast<long>(kStillSteps)) + " steps with its clock standing still, and " +
            std::to_string(static_cast<long>(kStepsPerSecond)) + " for each second on it)");
  }
  return true;
}

bool Reader::NextEntry(Event& event) {
  if (problem_ != Problem::kNone || ended_ || !stream_->open) return false;
  std::uint8_t code;
  if (!Byte(code)) return false;
  event.inputs.clear();
  event.value = 0;
  event.kind = Event::Kind::kCall;
  auto call = [&](Call c) {
    event.call = c;
    ++steps_;
    return true;
  };
  std::int64_t delta = 0;
  switch (code) {
    case kOpPresent:
      return call(Call::kPresent);
    case kOpSleep:
      return call(Call::kSleep);
    case kOpYield:
      return call(Call::kYield);
    case kOpTone:
      return call(Call::kTone);
    case kOpPump:
      return call(Call::kPumpEvents);
    case kOpPumpInputs:
      if (!ReadInputs(event.inputs)) return false;
      return call(Call::kPumpEvents);
    case kOpSteadySame:
      event.value = lastMicros_;
      return call(Call::kSteadySeconds);
    case kOpSteady:
    case kOpMark:
      if (!Signed(delta)) return false;
      if (!AddChecked(lastMicros_, delta, lastMicros_)) {
        return Fail(Problem::kDamaged, "a clock reading out of range in " + StepText(steps_ + 1));
      }
      event.value = lastMicros_;
      if (code == kOpMark) {
        event.kind = Event::Kind::kMark;
        return true;
      }
      return call(Call::kSteadySeconds);
    case kOpLocalSame:
    case kOpLocalNext:
    case kOpLocal:
      if (code == kOpLocalNext) {
        delta = 1;
      } else if (code == kOpLocal && !Signed(delta)) {
        return false;
      }
      if (!AddChecked(lastMillis_, delta, lastMillis_)) {
        return Fail(Problem::kDamaged, "a clock reading out of range in " + StepText(steps_ + 1));
      }
      event.value = lastMillis_;
      return call(Call::kLocalSeconds);
    case kOpExit:
    case kOpEnd: {
      std::int64_t status;
      if (!Signed(status)) return false;
      if (status < std::numeric_limits<int>::min() || status > std::numeric_limits<int>::max()) {
        return Fail(Problem::kDamaged, "an exit status out of range after " + StepText(steps_));
      }
      event.value = status;
      if (code == kOpExit) {
        if (steps_ == 0)
          return Fail(Problem::kDamaged, "the recording ends the program before its first step");
        event.kind = Event::Kind::kExit;
        return true;
      }
      event.kind = Event::Kind::kEnd;
      // Nothing may follow the end: the stream closes right after it.
      while (!streamEnded_ && out_.size() == outPos_ && Pull()) {
      }
      if (problem_ == Problem::kCutOff) {
        // The stream's own end is missing: its last block was lost.
        problem_ = Problem::kNone;
        return Fail(Problem::kCutOff,
                    "the recording's last block is missing after its end step (" + StepText(steps_) + ")");
      }
      if (problem_ != Problem::kNone) return false;
      if (out_.size() > outPos_) {
        return Fail(Problem::kDamaged, "there are steps after the end step (" + StepText(steps_) + ")");
      }
      ended_ = true;
      return true;
    }
    default:
      break;
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", code);
  return Fail(Problem::kDamaged, std::string("unknown step code ") + hex + " in " + StepText(steps_ + 1));
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
  constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;
  bytes.clear();
  int fd = OpenHostDescriptor(path, O_RDONLY);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? "it is a folder" : std::strerror(errno);
    ::close(fd);
    return false;
  }
  char piece[65536];
  for (;;) {
    ssize_t got = ::read(fd, piece, sizeof piece);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    if (bytes.size() + static_cast<std::size_t>(got) > kMaxFileBytes) {
      error = "it is larger than 1 GiB";
      ::close(fd);
      return false;
    }
    bytes.append(piece, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return true;
}

}  // namespace zorax::replay
