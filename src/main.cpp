// ZORAX on the desktop: the SDL host runs the whole program.
#include "game/startup.h"
#include "platform/sdl/sdl_host.h"

int main() {
  zorax::SdlHost host;
  bool textScreen = false;
  int status = zorax::RunProgram(host, &textScreen);
  // The last screen is a text screen, as a DOS player saw it left on the
  // console. The goodbye stays a moment; a fatal error stays until the
  // player has read it. A key, a click or closing the window ends either.
  // A closed window or a signal ends the program at once.
  if (textScreen) host.HoldFinalScreen(status == 0 ? 3.0 : 600.0);
  return status;
}
