// The text console of the desktop program.
#include "platform/sdl/console.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#endif

namespace zorax::sdl {

#ifdef _WIN32

namespace {

// A stream the parent handed over (a file, a pipe) is kept; an absent one
// is pointed at the console.
bool HasHandle(DWORD which) {
  HANDLE h = ::GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetFileType(h) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void UseParentConsole() {
  // Line ends as on every other build: a report is the same bytes wherever
  // it was made.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  bool out = HasHandle(STD_OUTPUT_HANDLE);
  bool err = HasHandle(STD_ERROR_HANDLE);
  if (out && err) return;
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!out && std::freopen("CONOUT$", "wb", stdout) != nullptr) std::setvbuf(stdout, nullptr, _IOLBF, 4096);
  if (!err && std::freopen("CONOUT$", "wb", stderr) != nullptr) std::setvbuf(stderr, nullptr, _IONBF, 0);
}

#else

void UseParentConsole() {}

#endif

}  // namespace zorax::sdl
