// The text console of the desktop program.
#pragma once

namespace zorax::sdl {

// Windows starts the game without a console window of its own; a game
// started from a Command Prompt or PowerShell writes its help, version,
// verification report and errors into that window instead. Elsewhere the
// standard streams are already the terminal's and this does nothing.
void UseParentConsole();

}  // namespace zorax::sdl
