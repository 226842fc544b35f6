// The recording file: what its writer and reader share.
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

// Returns the phrase that messages use for a call. The "?" after the switch is reached only for a
// value that is none of the seven named calls.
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

std::string PrintableText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
  }
  return out;
}

// Compares every field, the port's five included, whatever the kind. Fields a kind leaves unused
// must therefore match too, for instance both at their defaults.
bool Input::operator==(const Input& other) const {
  return kind == other.kind && keystroke == other.keystroke && key == other.key && repeat == other.repeat &&
         port.present == other.port.present && port.x == other.port.x && port.y == other.port.y &&
         port.bottom == other.port.bottom && port.top == other.port.top;
}

}  // namespace zorax::replay
