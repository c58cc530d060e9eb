// The sysop's status line on rows 24 and 25: the caller's data or the function-key help.
#include "door/control/status_line.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/utility.h"
#include "door/comm/terminal_output.h"
#include "door/core/caller_time.h"
#include "door/core/door_info.h"
#include "platform/core/cpu.h"
#include "platform/core/program_data.h"

namespace door {

StatusLineState gStatusLine;
const pc::InitialData kStatusLineData(gStatusLine);

namespace {

constexpr uint8_t kStatusAttr = 0x70;
constexpr uint16_t kCursorOff = 0x2000;  // start line with bit 5 set

// A field's text, put together in place: a label, then a number as std::to_string writes it,
// right-aligned in width columns (spaces before it), then more text. The fields are short.
class FieldText {
 public:
  FieldText& Add(std::string_view piece) {
    piece = piece.substr(0, sizeof text_ - size_);
    piece.copy(text_ + size_, piece.size());
    size_ += piece.size();
    return *this;
  }
  FieldText& Number(int32_t value, std::size_t width) {
    char digits[12];
    const std::size_t count =
        static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    if (count < width) Add(std::string_view("           ").substr(0, width - count));
    return Add(std::string_view(digits, count));
  }
  std::string_view View() const { return std::string_view(text_, size_); }

 private:
  char text_[40];
  std::size_t size_ = 0;
};

// Puts text straight into the cells of the status rows from (column, row) on. Text that would
// run past column 80 of row 25 is cut: written through the console, the last cell of the window
// would scroll both rows up.
void StatusText(int column, int row, std::string_view text) {
  column = std::max(column, 1);
  std::size_t room = static_cast<std::size_t>((25 - row) * 80 + (81 - column));
  con::WriteAt(column, row, kStatusAttr, text.substr(0, room));
}

void DrawCallerView() {
  StatusText(2, 24, gDoor.UserName + " ");
  StatusText(40 - static_cast<int>(gDoor.DoorName.size() / 2), 24, gDoor.DoorName);
  StatusText(66, 24, FieldText().Add("Time On  : ").Number(MinutesOn(), 3).View());
  StatusText(2, 25, FieldText().Add("Security Level: ").Number(gDoor.SecurityLevel, 0).View());
  StatusText(33, 25, "[HOME] For Help");
  FieldText speed;
  if (RemoteMode()) {
    speed.Add("(").Number(gDoor.BaudRate, 0).Add(")");
  } else {
    speed.Add("(LOCAL)");
  }
  StatusText(55 - static_cast<int>(speed.View().size() / 2), 25, speed.View());
  StatusText(66, 25, FieldText().Add("Time Left :").Number(MinutesRemaining(), 3).View());
}

void DrawHelpView() {
  StatusText(2, 24, "[F6] Take 5 Minutes");
  StatusText(30, 24, "[ALT]+[D] Drop To DOS");
  StatusText(65, 24, "[F9] Quit Door");
  StatusText(2, 25, "[F7] Give 5 Minutes");
  StatusText(30, 25, "[F10] Chat Mode");
}

void SetCursorShapeRaw(uint16_t shape) {
  pc::Regs regs;
  regs.set_ah(0x01);
  regs.cx = shape;
  pc::Intr(0x10, regs);
}

// The cursor shape of page 0 as the video BIOS reports it, read once for the whole run.
void ReadCursorShapeOnce() {
  if (gStatusLine.SavedCursorShape != 0xFFFF) return;
  pc::Regs regs;
  regs.set_ah(0x03);
  regs.set_bh(0);
  pc::Intr(0x10, regs);
  gStatusLine.SavedCursorShape = regs.cx;
}

}  // namespace

void HideCursor() {
  ReadCursorShapeOnce();
  SetCursorShapeRaw(kCursorOff);
}

void ShowCursor() {
  ReadCursorShapeOnce();
  SetCursorShapeRaw(gStatusLine.SavedCursorShape);
}

void DrawStatusLine(bool full) {
  HideCursor();
  int column = con::ConWhereX();
  int row = con::ConWhereY();
  uint8_t attr = con::ConGetAttr();

  con::ConWindow(1, 24, 80, 25);
  con::ConSetAttr(kStatusAttr);
  if (full) con::ConClrScr();
  if (gStatusLine.StatusHelpShown) {
    DrawHelpView();
  } else {
    DrawCallerView();
  }

  con::ConWindow(1, 1, 80, 23);
  con::ConGotoXY(column, row);
  con::ConSetAttr(attr);
  ShowCursor();
}

void TermClearScreen() {
  TermClearWindow();
  DrawStatusLine(false);
}

}  // namespace door
