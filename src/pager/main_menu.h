// The main menu: its screen, the key loop, the dispatch to the four actions, and Quit.
#pragma once
#include <array>
#include <string>

namespace tollbell {

struct MenuState {
  // The first three lines of "priority.txt" as read at the last menu redraw that found the file.
  std::array<std::string, 3> PriorityNames;
};
extern MenuState gMenu;

[[noreturn]] void MainMenu();
void DrawMainMenu();
[[noreturn]] void ReturnToBbs();

// The first three lines of "priority.txt" (the file must exist).
std::array<std::string, 3> ReadPriorityNames();
// Whole-string comparison: same letters, same case, same spaces.
bool IsPriorityCaller(const std::array<std::string, 3>& names);

}  // namespace tollbell
