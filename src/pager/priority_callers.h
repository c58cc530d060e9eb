// The priority callers: up to three names in "priority.txt" that may page while paging is off,
// and the names as the main menu last read them (its label and the page's announcement).
#pragma once
#include <array>
#include <string>

namespace tollbell {

inline constexpr const char* kPriorityFile = "priority.txt";

struct MenuState {
  // The first three lines of "priority.txt" as read at the last menu redraw that found the file.
  std::array<std::string, 3> PriorityNames;
};
extern MenuState gMenu;

// The first three lines of "priority.txt" (the file must exist).
std::array<std::string, 3> ReadPriorityNames();
// Whole-string comparison: same letters, same case, same spaces.
bool IsPriorityCaller(const std::array<std::string, 3>& names);

}  // namespace tollbell
