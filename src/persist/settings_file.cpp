// ZORAX.CFG: where the data files live, and the settings record on disk.
#include "persist/settings_file.h"

#include "platform/platform.h"

namespace zorax {

std::string DataDirectory() {
  std::string dir = GetEnv("ZORAX_DIR");
  return dir.empty() ? "C:" : dir;
}

}  // namespace zorax
