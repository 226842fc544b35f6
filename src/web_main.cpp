// ZORAX in the browser: the web host runs the whole program, and again when
// the player asks for it after the end (there is no DOS prompt to return to).
#include "game/startup.h"
#include "platform/web/web_host.h"

int main() {
  static zorax::WebHost host;
  for (;;) {
    zorax::RunProgram(host);
    host.WaitToPlayAgain();
  }
}
