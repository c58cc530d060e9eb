// The main menu: its screen, the key loop, the dispatch to the four actions, and Quit.
#pragma once

namespace tollbell {

[[noreturn]] void MainMenu();
void DrawMainMenu();
[[noreturn]] void ReturnToBbs();

}  // namespace tollbell
