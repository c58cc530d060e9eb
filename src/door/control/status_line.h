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
void HideCursor();
void ShowCursor();

}  // namespace door
