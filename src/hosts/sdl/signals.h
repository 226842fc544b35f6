// Ctrl+C and SIGTERM in the terminal: they end the desktop game at its next
// wait, as closing the window does.
#pragma once

#include <csignal>

namespace zorax::sdl {

// SIGINT / SIGTERM: the number of the signal that asked the program to end.
extern volatile std::sig_atomic_t g_signal;

// From the window's opening to its closing.
void InstallSignalHandlers();
void RestoreSignalHandlers();

}  // namespace zorax::sdl
