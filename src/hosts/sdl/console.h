// The text console of the desktop program.
#pragma once

#include <string>
#include <vector>

namespace zorax::sdl {

// Windows starts the game without a console window of its own; a game
// started from a Command Prompt or PowerShell writes its help, version,
// verification report and errors into that window instead. Elsewhere the
// standard streams are already the terminal's and this does nothing.
void UseParentConsole();

// The program's arguments (without its name) in UTF-8, as the game keeps
// text: on Windows from the wide-character command line, so a file named
// "Zoë.zrec" opens whatever the system's code page; elsewhere argv as it is.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace zorax::sdl
