// The program's entry and exit: start-up in its fixed order, the main menu
// that hands out games, the fatal-error screen (the second failure mode; the
// file-operation bracket is persist/file_bracket.h), and the end.
#pragma once

#include "machine/host.h"

namespace zorax {

// Runs the whole program on `host`: start-up, title, main menu (and each
// game chosen there), exit screen.
// Returns the process exit status: 0 after the exit screen, 1 after the
// fatal-error screen, the request's status when the host ended the program
// (window closed, signal). `endedOnTextScreen`, when given, tells whether
// the exit or fatal-error screen is what the player sees last.
int RunProgram(Host& host, bool* endedOnTextScreen = nullptr);

// Start-up steps 2 to 14 (tables, settings, display mode, high scores, stars,
// seeding). RunProgram calls it; tests call it to get a started program.
void StartUp();

// The fatal-error screen: 80 x 25 text, the error number, the lines also
// written to standard error. The program then ends with status 1.
void FatalErrorScreen(int errorNumber);

}  // namespace zorax
