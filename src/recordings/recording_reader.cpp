// The recording file read back: opening it and reading its header.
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
#include "recordings/recording_format.h"

namespace zorax::replay {

using namespace format;

// ---------------------------------------------------------------------------
// Reading.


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
  outEnd_ = 0;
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

}  // namespace zorax::replay
