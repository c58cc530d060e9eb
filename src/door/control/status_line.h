// The sysop's status line on rows 24 and 25 of the local screen.
#pragma once
#include <cstdint>

namespace door {

struct StatusLineState {
  bool StatusHelpShown = false;
  uint16_t SavedCursorShape = 0xFFFF;
};
extern StatusLineState gStatusLine;

void DrawStatusLine(bool full);
// Clears the caller's screen and the door's window (TermClearWindow), then redraws the status
// line without clearing it, so that the sysop's rows are fresh after every clear.
void TermClearScreen();
void HideCursor();
void ShowCursor();

}  // namespace door
