// Gamepads through SDL's gamepad mappings, plain joysticks where no mapping
// exists, hot-plugged; the first device connected is the game's joystick.
#include "hosts/sdl/gamepad.h"

#include <algorithm>

namespace zorax::sdl {

// Maps the signed reading onto 0..255 by shifting it to 0..65535 and keeping the high byte: -32768
// gives 0, 0 gives 32768 >> 8 = 128, and 32767 gives 65535 >> 8 = 255.
int PortAxis(Sint16 value) { return (static_cast<int>(value) + 32768) >> 8; }

Gamepads::~Gamepads() { Stop(); }

void Gamepads::Stop() {
  while (!devices_.empty()) Close(devices_.back().id);
  if (started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  started_ = false;
}

bool Gamepads::Start() {
  if (started_) return true;
  // On failure started_ stays false, so a later Start can try again.
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return false;
  started_ = true;
  // The state is read when the game asks; motion events would only pile up.
  for (Uint32 type :
       {SDL_JOYAXISMOTION, SDL_JOYBALLMOTION, SDL_JOYHATMOTION, SDL_JOYBUTTONDOWN, SDL_JOYBUTTONUP,
        SDL_CONTROLLERAXISMOTION, SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLERBUTTONUP, SDL_CONTROLLERDEVICEADDED,
        SDL_CONTROLLERDEVICEREMOVED, SDL_CONTROLLERDEVICEREMAPPED, SDL_CONTROLLERSENSORUPDATE,
        SDL_CONTROLLERTOUCHPADDOWN, SDL_CONTROLLERTOUCHPADMOTION, SDL_CONTROLLERTOUCHPADUP}) {
    SDL_EventState(type, SDL_IGNORE);
  }
  return true;
}

void Gamepads::Open(int deviceIndex) {
  // The same device can be reported more than once (opened here, and again by its added event), so
  // its instance id is checked against those already open before anything is opened.
  SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
  if (id < 0) return;
  for (const Device& d : devices_) {
    if (d.id == id) return;
  }
  Device device{id, nullptr, nullptr};
  // A device with a gamepad mapping is opened as a gamepad and its joystick is borrowed from it.
  // That is why Close closes only the pad when there is one.
  if (SDL_IsGameController(deviceIndex)) {
    device.pad = SDL_GameControllerOpen(deviceIndex);
    if (device.pad != nullptr) device.stick = SDL_GameControllerGetJoystick(device.pad);
  }
  if (device.stick == nullptr) device.stick = SDL_JoystickOpen(deviceIndex);
  if (device.stick == nullptr) return;  // gone again, or not ours to open
  devices_.push_back(device);
  // Stays set after the device is removed, which is how Read tells "never had one" from
  // "unplugged".
  seenDevice_ = true;
}

void Gamepads::Close(SDL_JoystickID id) {
  auto it = std::find_if(devices_.begin(), devices_.end(), [id](const Device& d) { return d.id == id; });
  if (it == devices_.end()) return;
  if (it->pad != nullptr) {
    SDL_GameControllerClose(it->pad);
  } else {
    SDL_JoystickClose(it->stick);
  }
  devices_.erase(it);
}

void Gamepads::HandleEvent(const SDL_Event& event) {
  if (!started_) return;
  if (event.type == SDL_JOYDEVICEADDED) {
    Open(event.jdevice.which);
  } else if (event.type == SDL_JOYDEVICEREMOVED) {
    // For a removed device SDL puts the instance id in `which`, not a device index, so it goes
    // straight to Close.
    Close(event.jdevice.which);
  }
}

PortState Gamepads::Read() const {
  PortState state;
  if (devices_.empty()) {
    if (seenDevice_) state = {true, 128, 128, false, false};
    return state;
  }
  // Only the earliest device still connected is read; when it is removed, the next in connection
  // order takes over.
  const Device& d = devices_.front();
  state.present = true;
  bool left, right, up, down;
  if (d.pad != nullptr) {
    state.x = PortAxis(SDL_GameControllerGetAxis(d.pad, SDL_CONTROLLER_AXIS_LEFTX));
    state.y = PortAxis(SDL_GameControllerGetAxis(d.pad, SDL_CONTROLLER_AXIS_LEFTY));
    left = SDL_GameControllerGetButton(d.pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT) != 0;
    right = SDL_GameControllerGetButton(d.pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT) != 0;
    up = SDL_GameControllerGetButton(d.pad, SDL_CONTROLLER_BUTTON_DPAD_UP) != 0;
    down = SDL_GameControllerGetButton(d.pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN) != 0;
    // A / Cross is the bottom button; B, X and Y (Circle, Square, Triangle)
    // are all the top button.
    state.bottom = SDL_GameControllerGetButton(d.pad, SDL_CONTROLLER_BUTTON_A) != 0;
    state.top = SDL_GameControllerGetButton(d.pad, SDL_CONTROLLER_BUTTON_B) != 0 ||
                SDL_GameControllerGetButton(d.pad, SDL_CONTROLLER_BUTTON_X) != 0 ||
                SDL_GameControllerGetButton(d.pad, SDL_CONTROLLER_BUTTON_Y) != 0;
  } else {
    int axes = SDL_JoystickNumAxes(d.stick);
    // A device with fewer axes reads centred on the axes it lacks.
    state.x = axes > 0 ? PortAxis(SDL_JoystickGetAxis(d.stick, 0)) : 128;
    state.y = axes > 1 ? PortAxis(SDL_JoystickGetAxis(d.stick, 1)) : 128;
    Uint8 hat = SDL_JoystickNumHats(d.stick) > 0 ? SDL_JoystickGetHat(d.stick, 0) : SDL_HAT_CENTERED;
    left = (hat & SDL_HAT_LEFT) != 0;
    right = (hat & SDL_HAT_RIGHT) != 0;
    up = (hat & SDL_HAT_UP) != 0;
    down = (hat & SDL_HAT_DOWN) != 0;
    state.bottom = SDL_JoystickGetButton(d.stick, 0) != 0;
    state.top = SDL_JoystickGetButton(d.stick, 1) != 0;
  }
  // The d-pad is full deflection and wins over the stick.
  if (left != right) state.x = left ? 0 : 255;
  if (up != down) state.y = up ? 0 : 255;
  return state;
}

}  // namespace zorax::sdl
