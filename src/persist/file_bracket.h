// The first failure mode: the open of a data file may fail without ending
// the program.
#pragma once

#include <functional>

namespace zorax {

// The file-operation bracket: lastError = 0, run `open` with failures
// recorded in lastError instead of ending the program, then back to the
// fatal-error mode. The caller uses the file only if lastError is still 0.
void FileBracket(const std::function<void()>& open);

}  // namespace zorax
