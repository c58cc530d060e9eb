// Chat mode. Split layout: the sysop types in rows 1-10 in white, the caller in rows 12-21 in
// light cyan, each pane with its own cursor, word wrap and scroll. Line chat: both type into one
// running text, wrapped by backspacing.
#include "door/control/chat.h"

#include <string>

#include "console/console.h"
#include "door/comm/screen_copy.h"
#include "door/comm/serial_driver.h"
#include "door/comm/terminal_output.h"
#include "door/control/key_input.h"
#include "door/control/node_status.h"
#include "door/control/status_line.h"
#include "door/core/caller_time.h"
#include "door/core/door_info.h"
#include "door/core/sysop_log.h"
#include "platform/core/program.h"
#include "platform/core/program_data.h"

namespace door {

ChatState gChat;
const pc::InitialData kChatData(gChat);

namespace {

constexpr uint8_t kBackspace = 8, kFormFeed = 12, kEnter = 13, kEsc = 27, kSpace = 32;
constexpr uint8_t kDelete = 0x7F;
constexpr int16_t kLastColumn = 80;
constexpr int16_t kPaneRowsLong = 10;
constexpr int16_t kRowsKept = 4;
constexpr int32_t kRedrawSeconds = 60;
constexpr unsigned kEndPauseMs = 1000;

struct PaneLayout {
  int16_t firstRow;
  int16_t scrollRow;       // reaching it scrolls the pane
  int16_t keptFrom;        // first of the four rows kept by a scroll
  int16_t rowAfterScroll;
  int16_t colour;          // on black
};

constexpr PaneLayout kSysopPane{1, 11, 7, 5, 15};
constexpr PaneLayout kCallerPane{12, 22, 18, 16, 11};


std::string Char(uint8_t c) { return std::string(1, static_cast<char>(c)); }

std::string Repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

const PaneLayout& LayoutOf(ChatSide side) {
  return side == ChatSide::Sysop ? kSysopPane : kCallerPane;
}

PaneCursor& CursorOf(ChatSide side) {
  return side == ChatSide::Sysop ? gChat.SysopCursor : gChat.CallerCursor;
}

// Row by row: the characters of columns from..to of PaneRows' rows.
std::string SavedText(int rows, int fromColumn, int toColumn) {
  std::string text;
  for (int row = 0; row < rows; ++row) {
    for (int column = fromColumn; column <= toColumn; ++column) {
      text.push_back(static_cast<char>(gChat.PaneRows[(row * kLastColumn + column - 1) * 2]));
    }
  }
  return text;
}

// Puts the pane's last four rows back as its first four, in the pane's colour, on both sides.
void ScrollPane(const PaneLayout& pane) {
  const int16_t keptTo = static_cast<int16_t>(pane.keptFrom + kRowsKept - 1);
  SaveScreenRegion(1, pane.keptFrom, kLastColumn, keptTo, gChat.PaneRows.data());
  TermGotoXY(1, pane.firstRow);
  for (int i = 0; i < kPaneRowsLong; ++i) TermWriteLn("\x1b[K");
  TermGotoXY(1, pane.firstRow);
  TermSetColor(pane.colour, 0);
  // Their attributes are not sent; each row of 80 wraps to the next by itself.
  TermWrite(SavedText(kRowsKept, 1, kLastColumn));
}

// The cursor stands at column 80 of a pane row whose columns 1-79 are line. Gives the text to
// carry to the next row, and takes the partial word off this one.
std::string WrapWord(uint8_t c, const std::string& line) {
  std::string carried;
  if (c == kSpace) return carried;
  std::size_t space = line.find_last_of(' ');
  if (space == std::string::npos) {
    TermWriteLn("");
    return Char(c);
  }
  int s = static_cast<int>(space) + 1;  // the space's column
  TermWrite(Repeat("\x08 \x08", kLastColumn - s));
  return line.substr(space + 1) + Char(c);
}

void NextPaneRow(const PaneLayout& pane, PaneCursor& cursor) {
  ++cursor.Row;
  cursor.Column = 1;
  if (cursor.Row >= pane.scrollRow) {
    ScrollPane(pane);
    cursor.Row = pane.rowAfterScroll;
  }
  TermGotoXY(cursor.Column, cursor.Row);
}

// Today's terminals send DEL for the Backspace key; both sides' DEL takes back a character.
uint8_t AsBackspace(uint8_t c) { return c == kDelete ? kBackspace : c; }

void PaneKey(ChatSide side, uint8_t c) {
  c = AsBackspace(c);
  const PaneLayout& pane = LayoutOf(side);
  PaneCursor& cursor = CursorOf(side);
  if (c == kEnter || (c == kSpace && cursor.Column == kLastColumn - 1)) {
    NextPaneRow(pane, cursor);
  } else if (c == kBackspace) {
    if (cursor.Column != 1) {
      TermWrite("\x08 \x08");
      --cursor.Column;
    }
  } else if (cursor.Column != kLastColumn) {
    TermWrite(Char(c));
    ++cursor.Column;
  } else {
    // Column 80 of a pane row is never written: the row is full and the word moves down.
    SaveScreenRegion(1, cursor.Row, kLastColumn, cursor.Row, gChat.PaneRows.data());
    std::string carried = WrapWord(c, SavedText(1, 1, kLastColumn - 1));
    NextPaneRow(pane, cursor);
    TermWrite(carried);
    cursor.Column = static_cast<int16_t>(carried.size() + 1);
  }
}

void Activate(ChatSide side) {
  if (gChat.Active == side) return;
  gChat.Active = side;
  const PaneCursor& cursor = CursorOf(side);
  TermSetColor(LayoutOf(side).colour, 0);
  TermGotoXY(cursor.Column, cursor.Row);
}

void EndChat(bool lineChat) {
  gChat.ChatActive = false;
  if (lineChat) {
    TermWriteLn("");
    TermWriteLn("Chat mode ended..........");
    con::ConDelay(kEndPauseMs);
  }
  TermSetColor(gChat.SavedForeground, gChat.SavedBackground);
  TermClearScreen();
  ReplayScreen(gChat.ChatScreen);
  TermSetColor(gChat.SavedForeground, gChat.SavedBackground);
  TermWrite(" \x08");
  TermGotoXY(gChat.SavedColumn, gChat.SavedRow);
  // A caller counted as ANSI for the chat keeps it until the screen, colour and cursor are
  // back, so that the repaint restores them on both sides.
  if (gChat.AnsiLent) {
    gDoor.AnsiEnabled = false;
    gChat.AnsiLent = false;
  }
}

void SplitSetup() {
  // The split screen always has ANSI (a caller counted as ANSI for the chat has it lent), and a
  // form feed would clear nothing on a VT-style terminal.
  TermWrite(kAnsiClearScreen);
  TermGotoXY(1, 11);
  TermSetColor(14, 0);
  TermWrite(std::string(80, '\xcd'));
  TermGotoXY(33, 11);
  TermWrite("[");
  TermSetColor(10, 0);
  TermWrite(" Chat Mode ");
  TermSetColor(14, 0);
  TermWrite("]");
  TermGotoXY(1, 1);
  TermSetColor(15, 0);
  gChat.Active = ChatSide::Sysop;
  gChat.SysopCursor = PaneCursor{1, kSysopPane.firstRow};
  gChat.CallerCursor = PaneCursor{1, kCallerPane.firstRow};
}

// Between keys the two sides and the carrier are polled; GetKey does the status line.
void SplitChat() {
  SplitSetup();
  for (;;) {
    WatchCarrier();  // a caller who hangs up mid-chat ends the door as at a key wait
    if (con::ConKeyPressed()) {
      uint8_t c = GetKey();
      if (c == 0 || c == kFormFeed) continue;
      Activate(ChatSide::Sysop);
      if (c == kEsc) {
        EndChat(false);
        return;
      }
      PaneKey(ChatSide::Sysop, c);
    } else if (RemoteMode() && ComCharReady()) {
      uint8_t c = GetKey();
      if (c == kFormFeed) continue;
      Activate(ChatSide::Caller);
      PaneKey(ChatSide::Caller, c);  // the caller's ESC is an ordinary character
    }
  }
}

// The cursor's column 80 on the local screen: the word being typed moves to the next line.
void EchoWrapped(uint8_t c) {
  if (con::ConWhereX() != kLastColumn) {
    TermWrite(Char(c));
    return;
  }
  int16_t row = static_cast<int16_t>(con::ConWhereY() + con::gConsole.winY1 - 1);
  SaveScreenRegion(1, row, kLastColumn - 1, row, gChat.PaneRows.data());
  int s = 0;
  for (int column = kLastColumn - 1; column >= 2; --column) {
    if (gChat.PaneRows[(column - 1) * 2] == kSpace) {
      s = column;
      break;
    }
  }
  if (s == 0) {
    TermWrite(Char(c));  // the line breaks by itself
    return;
  }
  TermWrite(Repeat("\x08 \x08", kLastColumn - 1 - s));
  TermWriteLn(" ");
  for (int column = s + 1; column <= kLastColumn - 1; ++column) {
    TermWrite(Char(gChat.PaneRows[(column - 1) * 2]));
  }
  TermWrite(Char(c));
}

void LineChatKey(uint8_t c) {
  c = AsBackspace(c);
  if (c == kEnter) {
    TermWriteLn("");
    TermWriteLn("");
  } else if (c == kSpace || c == kBackspace) {
    TermWrite(Char(c));
  } else {
    EchoWrapped(c);
  }
}

void LineChat(LocalKeyReader readLocalKey) {
  TermWriteLn("");
  TermWriteLn("Chat mode entered..........");
  TermWriteLn("");
  for (;;) {
    if (RemoteMode() && !ComCarrier()) {
      NoteVisitEnd(VisitEnd::CarrierLost);
      pc::Halt(0);
    }
    if (ElapsedSeconds(gChat.LastRedraw, SecondsOfDay()) > kRedrawSeconds) {
      DrawStatusLine(false);
      gChat.LastRedraw = SecondsOfDay();
    }
    if (con::ConKeyPressed()) {
      uint8_t c = readLocalKey();
      if (c == kEsc) {
        EndChat(true);
        return;
      }
      if (c != 0) LineChatKey(c);  // 0: a function key, already handled
    }
    if (RemoteMode() && ComCharReady()) {
      LineChatKey(static_cast<uint8_t>(ComReadByte()));  // the caller's ESC is ordinary
    }
  }
}

}  // namespace

void ChatMode(LocalKeyReader readLocalKey) {
  const NodeActivity before = SetNodeActivity(NodeActivity::Chat);
  LogPageOutcome(true, "F10");
  LogVisitEvent("chat started");
  gChat.ChatActive = true;
  gChat.LastRedraw = SecondsOfDay();
  gChat.SavedColumn = static_cast<int16_t>(con::ConWhereX());
  gChat.SavedRow = static_cast<int16_t>(con::ConWhereY());
  gChat.SavedForeground = TermForeground();
  gChat.SavedBackground = TermBackground();
  SaveScreenRegion(1, 1, 80, 25, gChat.ChatScreen.data());

  if (gDoor.AnsiEnabled) {
    SplitChat();
  } else if (ProbeAnsi()) {
    // The terminal answered the probe: it takes ANSI, so the caller counts as ANSI for the
    // chat, or the panes' positioning and colours would not take effect.
    gDoor.AnsiEnabled = true;
    gChat.AnsiLent = true;
    SplitChat();
  } else {
    LineChat(readLocalKey);
  }
  LogVisitEvent("chat ended");
  SetNodeActivity(before);
}

}  // namespace door
