// The program's entry and exit: start-up in its fixed order, the two failure
// modes (the file-operation bracket and the fatal-error screen), and the end.
#pragma once

#include <functional>

#include "platform/host.h"

namespace zorax {

// Runs the whole program on `host`: start-up, title, main menu, exit screen.
// Returns the process exit status: 0 after the exit screen, 1 after the
// fatal-error screen, the request's status when the host ended the program
// (window closed, signal). `endedOnTextScreen`, when given, tells whether
// the exit or fatal-error screen is what the player sees last.
int RunProgram(Host& host, bool* endedOnTextScreen = nullptr);

// Start-up steps 2 to 14 (tables, settings, display mode, high scores, stars,
// seeding). RunProgram calls it; tests call it to get a started program.
void StartUp();

// The file-operation bracket: lastError = 0, run `open` with failures
// recorded in lastError instead of ending the program, then back to the
// fatal-error mode. The caller uses the file only if lastError is still 0.
void FileBracket(const std::function<void()>& open);

// The fatal-error screen: 80 x 25 text, the error number, the lines also
// written to standard error. The program then ends with status 1.
void FatalErrorScreen(int errorNumber);

}  // namespace zorax
