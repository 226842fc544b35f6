// Keys and typed text as the keystrokes a DOS program reads: one character
// for an ordinary key, NUL plus the scan-code character for an extended key.
#pragma once

#include <SDL.h>

#include <string>

namespace zorax::sdl {

// The keystroke a key press gives ("" for none). Only keys that type no text
// give one here: Enter, Esc, Backspace, Tab, Ctrl+letter, the cursor block
// and F1..F10. Printable characters come from text input alone, so a key
// never gives two keystrokes.
std::string KeystrokeForKey(SDL_Scancode scancode, SDL_Keycode key, Uint16 modifiers);

// Typed text (UTF-8) as code page 437 characters, one keystroke each;
// characters the code page lacks, and control characters, are dropped.
std::string Cp437FromText(const char* utf8);

}  // namespace zorax::sdl
