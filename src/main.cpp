// ZORAX on the desktop: the SDL host runs the whole program.
#include "core/startup.h"
#include "platform/sdl/sdl_host.h"

int main() {
  zorax::SdlHost host;
  return zorax::RunProgram(host);
}
