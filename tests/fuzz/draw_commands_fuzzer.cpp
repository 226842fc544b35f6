// The command language on any strings, in either graphics mode, from any pen
// state: the input is a run of lines; a line starting with "#" sets the
// scene (mode from its next byte, the last point referenced from the four
// after), every other line is one command string. Each string draws or
// fails with error 5 (illegal function call) and nothing else; the pen
// carries over between strings, failed ones included.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "machine/platform.h"
#include "render/draw_commands.h"

using namespace zorax;

namespace {

int Signed16(std::string_view bytes, std::size_t at) {
  if (at + 1 >= bytes.size()) return 0;
  return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                   static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One machine for every input, without the bound on virtual time that
  // a long fuzzing run would reach.
  static HeadlessHost host;
  host.SetLimits(0, 0);
  PlatformInit(host);
  SetScreen(size > 0 && (data[0] & 1) ? 9 : 7, 1, 0);
  ResetPen();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  int drawn = 0, failed = 0;
  while (!input.empty()) {
    std::size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    if (!line.empty() && line[0] == '#') {
      if (line.size() > 1) SetScreen(line[1] & 1 ? 9 : 7, 1, 0);
      SetLastPoint(Signed16(line, 2), Signed16(line, 4));
      continue;
    }
    try {
      DrawCommands(line);
      ++drawn;
    } catch (const PlatformError& e) {
      if (e.code() != kIllegalFunctionCall)
        fuzz::Fail("a command string failed with " + std::to_string(e.code()));
      ++failed;
    }
  }
  fuzz::Tally(failed == 0 ? (drawn == 0 ? "nothing drawn" : "every string drawn")
                          : (drawn == 0 ? "every string error 5" : "some strings drawn, some error 5"));
  return 0;
}
