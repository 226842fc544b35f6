// Keys pushed onto SDL's own event queue as a keyboard sends them, for the
// desktop host's tests.
#pragma once

#include <SDL.h>

namespace zorax {

// A key pressed (`repeat`: the keyboard's own repeat while it is held).
inline void PushKeyDown(SDL_Scancode scancode, SDL_Keycode key, Uint16 modifiers = KMOD_NONE,
                        bool repeat = false) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = key;
  event.key.keysym.mod = modifiers;
  SDL_PushEvent(&event);
}

inline void PushKeyUp(SDL_Scancode scancode, SDL_Keycode key) {
  SDL_Event event{};
  event.type = SDL_KEYUP;
  event.key.state = SDL_RELEASED;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = key;
  SDL_PushEvent(&event);
}

// The text a key typed.
inline void PushText(const char* text) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  SDL_strlcpy(event.text.text, text, sizeof event.text.text);
  SDL_PushEvent(&event);
}

}  // namespace zorax
