// The one failure type of the platform services: a DOS error number.
#pragma once

#include <stdexcept>
#include <string>

namespace zorax {

// Error numbers the game can meet.
enum ErrorNumber : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kBadFileNumber = 52,
  kFileNotFound = 53,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEnd = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// Raised by every failing platform service. The file-operation bracket
// catches it around its one open; anything else ends on the fatal-error
// screen.
class PlatformError : public std::runtime_error {
 public:
  explicit PlatformError(int code, const std::string& detail = "")
      : std::runtime_error("error " + std::to_string(code) + (detail.empty() ? "" : ": " + detail)),
        code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

}  // namespace zorax
