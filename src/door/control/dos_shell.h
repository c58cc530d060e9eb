// The sysop's DOS shell (Alt-D) and the repainting of a saved screen on both sides, which the
// shell and the chat use when they give the screen back.
#pragma once
#include <array>
#include <cstdint>

namespace door {

// A whole local screen as the screen copies keep it: 80x25 cells of character, then attribute.
using WholeScreen = std::array<uint8_t, 4000>;

struct DosShellState {
  WholeScreen ShellScreen{};  // the screen from before the last shell
};
extern DosShellState gDosShell;

// Runs the command interpreter while the caller waits, then gives both sides the door's screen,
// colour and cursor back.
void DropToDos();

// Repaints rows 1-23 of a saved screen with TermWrite, so that the caller gets the same bytes.
void ReplayScreen(const WholeScreen& copy);

}  // namespace door
