// The sysop's DOS shell (Alt-D).
#pragma once
#include "door/comm/screen_copy.h"

namespace door {

struct DosShellState {
  WholeScreen ShellScreen{};  // the screen from before the last shell
};
extern DosShellState gDosShell;

// Runs the command interpreter while the caller waits, then gives both sides the door's screen,
// colour and cursor back.
void DropToDos();

}  // namespace door
