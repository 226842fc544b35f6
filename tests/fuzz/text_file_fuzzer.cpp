// The text-file reading rules on any bytes: the first byte says how many of
// the next bytes are a program of reads (ReadLine, ReadInteger, AtEndOfFile),
// the rest is the file (bit 0 of a program byte: an integer rather than a
// line; bit 1: ask for the end once more). Every read agrees with a plain model of the rules
// (character 26 ends the file, NUL is dropped, lines end at CR LF, CR or LF),
// reading at the end fails with 62 and nothing else fails.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "machine/platform.h"

using namespace zorax;

namespace {

// The file as the reads see it.
struct Model {
  std::string text;
  std::size_t at = 0;

  bool AtEnd() const { return at >= text.size(); }
  int Peek() const { return AtEnd() ? -1 : static_cast<unsigned char>(text[at]); }
  void SkipLineEnd() {
    if (Peek() == '\r') {
      ++at;
      if (Peek() == '\n') ++at;
    } else if (Peek() == '\n') {
      ++at;
    }
  }
  std::string Line() {
    std::string line;
    while (!AtEnd() && Peek() != '\r' && Peek() != '\n') {
      if (line.size() < 32767) line += text[at];
      ++at;
    }
    SkipLineEnd();
    return line;
  }
  // Where the item ends, and its value when it is a plain whole number of a
  // few digits (else -1 for "any value in range").
  long Integer() {
    auto blank = [&] { return Peek() == ' ' || Peek() == '\t'; };
    while (blank()) ++at;
    std::size_t start = at;
    while (!AtEnd() && !blank() && Peek() != ',' && Peek() != '\r' && Peek() != '\n') ++at;
    std::string item = text.substr(start, at - start);
    while (blank()) ++at;
    if (Peek() == ',') {
      ++at;
    } else {
      SkipLineEnd();
    }
    std::size_t digits = item.find_first_not_of("+-") == 1 ? 1 : 0;
    if (item.empty()) return 0;
    if (item.size() - digits > 9 || item.find_first_not_of("0123456789", digits) != std::string::npos ||
        digits == item.size()) {
      return -100000;
    }
    long value = std::stol(item.substr(digits));
    return item[0] == '-' ? -value : value;
  }
};

int ErrorOf(const auto& call) {
  try {
    call();
  } catch (const PlatformError& e) {
    return e.code();
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t programLength = std::min<std::size_t>(data[0] % 16, size - 1);
  std::string program(reinterpret_cast<const char*>(data) + 1, programLength);
  if (program.empty()) program = std::string("\x00\x01\x02", 3);
  const std::uint8_t* file = data + 1 + programLength;
  std::size_t fileSize = size - 1 - programLength;
  fuzz::PutDataFile("T.TXT", file, fileSize);

  Model model;
  for (std::size_t i = 0; i < fileSize && file[i] != 26; ++i) {
    if (file[i] != 0) model.text += static_cast<char>(file[i]);
  }

  // One machine for every input, without the bound on virtual time that
  // a long fuzzing run would reach.
  static HeadlessHost host;
  host.SetLimits(0, 0);
  PlatformInit(host);
  FileHandle handle = OpenTextFile(fuzz::DataFolder() + "\\T.TXT", FileMode::kRead);
  // Every read takes at least one character, so the file ends within this many.
  std::size_t reads = 0;
  for (std::size_t step = 0;; ++step) {
    bool atEnd = AtEndOfFile(handle);
    fuzz::Require(atEnd == model.AtEnd(), "AtEndOfFile disagrees with the rules");
    if (atEnd) {
      fuzz::Require(ErrorOf([&] { ReadLine(handle); }) == kInputPastEnd, "ReadLine at the end is not 62");
      fuzz::Require(ErrorOf([&] { ReadInteger(handle); }) == kInputPastEnd,
                    "ReadInteger at the end is not 62");
      fuzz::Require(AtEndOfFile(handle), "a failed read moved the end");
      break;
    }
    fuzz::Require(++reads <= model.text.size(), "a read that took nothing");
    char op = program[step % program.size()];
    if (op & 1) {
      int value = ReadInteger(handle);
      long expected = model.Integer();
      fuzz::Require(value >= -32768 && value <= 32767, "ReadInteger out of range");
      if (expected != -100000) {
        long held = expected > 32767 ? 32767 : expected < -32768 ? -32768 : expected;
        fuzz::Require(value == held, "ReadInteger misreads a plain number");
      }
    } else {
      std::string line = ReadLine(handle);
      fuzz::Require(line == model.Line(), "ReadLine disagrees with the rules");
    }
    // Asking again changes nothing.
    if (op & 2) fuzz::Require(AtEndOfFile(handle) == model.AtEnd(), "AtEndOfFile disagrees with the rules");
  }
  CloseFile(handle);
  fuzz::Tally(reads == 0 ? "empty file" : "read to the end");
  return 0;
}
