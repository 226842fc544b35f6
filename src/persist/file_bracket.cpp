// The file-operation bracket around the open of a data file.
#include "persist/file_bracket.h"

#include "core/state.h"
#include "os/error.h"

namespace zorax {

void FileBracket(const std::function<void()>& open) {
  run.lastError = 0;
  try {
    open();
  } catch (const PlatformError& e) {
    run.lastError = static_cast<i16>(e.code());
  }
}

}  // namespace zorax
