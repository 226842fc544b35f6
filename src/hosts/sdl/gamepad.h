// Gamepads and joysticks as the game port's one analogue joystick: the left
// stick or the d-pad on two axes 0..255 around 128, a bottom and a top button.
#pragma once

#include <SDL.h>

#include <vector>

#include "machine/platform.h"

namespace zorax::sdl {

// A stick reading (-32768..32767) on the game port's scale: 0 full left or
// up, 128 centred, 255 full right or down.
int PortAxis(Sint16 value);

class Gamepads {
 public:
  Gamepads() = default;
  ~Gamepads();
  Gamepads(const Gamepads&) = delete;
  Gamepads& operator=(const Gamepads&) = delete;

  // Starts the joystick and gamepad subsystem; devices already plugged in
  // arrive as device-added events. False when it cannot start.
  bool Start();
  // Closes every device and the subsystem.
  void Stop();
  bool started() const { return started_; }
  // Device added or removed; other events are ignored.
  void HandleEvent(const SDL_Event& event);
  // The first connected device, read now. With none: absent, unless a device
  // was connected earlier in the run; then it reads centred with the buttons
  // up, so a pad unplugged during a game does not steer the ship.
  PortState Read() const;

 private:
  struct Device {
    SDL_JoystickID id;
    SDL_GameController* pad;  // null for a joystick without a gamepad mapping
    SDL_Joystick* stick;
  };
  void Open(int deviceIndex);
  void Close(SDL_JoystickID id);

  bool started_ = false;
  bool seenDevice_ = false;
  std::vector<Device> devices_;
};

}  // namespace zorax::sdl
