// Chat between the sysop and the caller: a split screen with a pane for each when the caller's
// terminal takes ANSI, otherwise one running text (the line chat). The sysop's ESC ends it and
// both sides get the screen from before the chat back.
#pragma once
#include <array>
#include <cstdint>

#include "door/comm/screen_copy.h"
#include "door/control/key_input.h"

namespace door {

enum class ChatSide : uint8_t { Sysop, Caller };

struct PaneCursor {
  int16_t Column = 1;
  int16_t Row = 1;
};

struct ChatState {
  bool ChatActive = false;
  WholeScreen ChatScreen{};              // the screen from before the chat
  std::array<uint8_t, 640> PaneRows{};   // four screen rows: a pane's scroll, one row's wrap
  int16_t SavedColumn = 1, SavedRow = 1;
  int16_t SavedForeground = 7, SavedBackground = 0;
  PaneCursor SysopCursor{1, 1};
  PaneCursor CallerCursor{1, 12};
  ChatSide Active = ChatSide::Sysop;
  int32_t LastRedraw = 0;     // line chat: time of day of the last status line redraw
  bool AnsiLent = false;      // AnsiEnabled was set for this chat and is put back at its end
};
extern ChatState gChat;

// Runs the chat until the sysop presses ESC (or the door ends inside it). The line chat reads
// the sysop's keyboard with readLocalKey, so that the sysop keys work during the chat as well.
void ChatMode(LocalKeyReader readLocalKey);

}  // namespace door
