/*
 * RunKeyWait draws a screen, reads keys until the program ends, and records the screen and the
 * caller's bytes on both sides of that wait. The draw functions supply screens for it, and the
 * string helpers build byte sequences to compare with. ReplayBytes and DoorRowsDiffer both work on
 * rows 1 to 23 and treat the last two cells of row 23 apart from the rest.
 */
#include "support/key_wait_run.h"

#include "console/console.h"
#include "door/comm/terminal_output.h"
#include "door/control/status_line.h"
#include "door/control/key_input.h"
#include "door/core/door_info.h"
#include "platform/core/memory.h"
#include "platform/core/program.h"

namespace tbtest {

KeyWaitRun RunKeyWait(DoorScenario& s, const std::function<void()>& draw) {
  KeyWaitRun run;
  s.Run([&] {
    draw();
    run.before = CopyScreen(s);
    // Marks where the drawing's output ends, so that run.caller holds only what was sent during
    // the wait.
    if (s.pc().HasLine()) run.callerMark = s.CallerReceived().size();
    try {
      // The loop has no exit of its own: GetKey ends it by throwing ProgramEnd. The results are
      // taken in the handler, and the rethrow lets the program still end in the usual way.
      for (;;) run.keys.push_back(door::GetKey());
    } catch (const pc::ProgramEnd&) {
      run.atEnd = CopyScreen(s);
      run.attrAtEnd = con::ConGetAttr();
      if (s.pc().HasLine()) run.caller = s.CallerReceived().substr(run.callerMark);
      throw;
    }
  });
  return run;
}

std::string ReplayBytes(const ScreenCopy& screen, bool ansi) {
  std::string bytes;
  uint8_t last = 0;
  for (int row = 1; row <= 23; ++row) {
    // No line ends are added between rows. Row 23 stops at column 78, which makes 22 * 80 + 78 =
    // 1838 characters in all.
    for (int column = 1; column <= (row == 23 ? 78 : 80); ++column) {
      // A sequence is sent only when the attribute changes; as last starts at 0, leading cells
      // with attribute 0 get none.
      if (ansi && screen.Attr(column, row) != last) {
        last = screen.Attr(column, row);
        bytes += door::SgrSequence(last);
      }
      bytes.push_back(static_cast<char>(screen.Char(column, row)));
    }
  }
  return bytes;
}

namespace {

void PokeCorner() {
  // Writes straight to video memory, two bytes a cell, so the cursor stays put and the caller
  // receives nothing. Offset (22 * 80 + 78) * 2 = 3676 is column 79 of row 23.
  pc::PokeB(con::gConsole.videoSegment, (22 * 80 + 78) * 2, 'Y');
  pc::PokeB(con::gConsole.videoSegment, (22 * 80 + 79) * 2, 'Z');
}

}  // namespace

void DrawColourScreen() {
  door::TermSetColor(7, 0);
  door::TermClearScreen();
  door::TermSetColor(14, 1);
  door::TermGotoXY(5, 2);
  door::TermWrite("Before the chat");
  door::TermSetColor(12, 0);
  door::TermGotoXY(1, 12);
  door::TermWrite("Row twelve in light red");
  door::TermSetColor(10, 0);
  door::TermGotoXY(60, 23);
  door::TermWrite("row 23 end");
  PokeCorner();
  door::TermSetColor(3, 0);
  door::TermGotoXY(20, 8);
}

void DrawPlainScreen() {
  door::TermClearScreen();
  door::TermWriteLn("Before the chat, line one");
  door::TermWriteLn("  and line two");
  door::TermWriteLn("");
  door::TermWriteLn("    four");
  PokeCorner();
}

std::string Goto(int column, int row) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

std::string Repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

std::string Padded(const std::string& text) {
  // The text must not exceed 80 bytes: the subtraction is unsigned and would wrap to a huge count.
  return text + std::string(80 - text.size(), ' ');
}

std::string DoorRowsDiffer(const ScreenCopy& before, const ScreenCopy& after) {
  for (int row = 1; row <= 23; ++row) {
    for (int column = 1; column <= 80; ++column) {
      std::string where = "(" + std::to_string(column) + ", " + std::to_string(row) + ")";
      // These two cells must end up blank whatever they held before, and their attributes are not
      // compared.
      if (row == 23 && column >= 79) {
        if (after.Char(column, row) != ' ') return where + " is not blank";
        continue;
      }
      if (after.Char(column, row) != before.Char(column, row)) return where + " character";
      if (after.Attr(column, row) != before.Attr(column, row)) return where + " attribute";
    }
  }
  return "";
}

}  // namespace tbtest
