// The host: the few things the machine itself must do for the game. Everything
// DOS-like (pages, fonts, keystroke codes, the tone queue, the 18.2 Hz clock,
// files and error numbers) is shared code above this interface.
#pragma once

#include <cstdint>

namespace zorax {

class Host {
 public:
  virtual ~Host() = default;

  // Shows a finished picture: width * height colour numbers 0..15, row by
  // row. The pixels stay valid until the next call; the host keeps its own
  // copy if it needs to redraw (a resized or exposed window). The picture is
  // always shown at 4:3, whatever its size (320 x 200, 640 x 350, 640 x 400).
  virtual void Present(const std::uint8_t* pixels, int width, int height) = 0;

  // Collects what the player did since the last call: keystrokes go into the
  // keyboard queue (PushKeystroke), the joystick into SetJoystickState
  // (platform.h). May throw ExitRequest when the player closed the window.
  virtual void PumpEvents() = 0;

  // Monotonic seconds from an arbitrary origin. Waits, tones and frame
  // pacing are measured on it.
  virtual double SteadySeconds() = 0;

  // Local wall-clock time as seconds since 1970-01-01 00:00 local time
  // (the time zone offset already added). The time of day and the date
  // strings come from it.
  virtual double LocalSeconds() = 0;

  // Gives the processor away for about this long (never much longer).
  virtual void Sleep(double seconds) = 0;

  // Gives the processor away briefly (about `seconds`) inside a busy wait
  // that found nothing new: a keyboard poll with no key, a clock read that
  // has not moved on. Unless a host knows better, a Sleep.
  virtual void Yield(double seconds) { Sleep(seconds); }

  // The speaker: from now on sound a square wave of this frequency for this
  // many seconds, directly after whatever the host is still sounding.
  // frequency 0 is a silent tone of that length; seconds 0 stops any sound
  // at once and forgets what was queued.
  virtual void Tone(double frequency, double seconds) = 0;
};

// Thrown by a host when the program must end now (window closed, SIGTERM).
// Caught only at the top of the program.
struct ExitRequest {
  int status = 0;
};

}  // namespace zorax
