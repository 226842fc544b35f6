// Title, main menu and exit screens.
#pragma once

namespace zorax {

void TitleScreen();
void MainMenu();
void ExitScreen();

}  // namespace zorax
