// The sysop's DOS shell. The caller is told and then waits; the sysop gets a plain window and
// the command interpreter. Afterwards the door's drive and directory, screen, colour and cursor
// come back on both sides.
#include "door/control/dos_shell.h"

#include <string>

#include "console/console.h"
#include "door/comm/screen_copy.h"
#include "door/comm/terminal_output.h"
#include "door/control/node_status.h"
#include "door/control/status_line.h"
#include "door/core/door_info.h"
#include "door/core/short_string.h"
#include "platform/core/cpu.h"
#include "platform/dos/dos.h"
#include "platform/core/program_data.h"

namespace door {

DosShellState gDosShell;
const pc::InitialData kDosShellData(gDosShell);

namespace {

uint8_t CurrentDrive() {
  pc::Regs regs;
  regs.set_ah(0x19);
  pc::Intr(0x21, regs);
  return regs.al();
}

void SelectDrive(uint8_t drive) {
  pc::Regs regs;
  regs.set_ah(0x0E);
  regs.set_dl(drive);
  pc::Intr(0x21, regs);
}

std::string RootOf(uint8_t drive) {
  return std::string(1, static_cast<char>('A' + drive)) + ":\\";
}

// The current directory of the current drive as a full path, drive letter included.
std::string CurrentPath(uint8_t drive) {
  std::string directory;
  pc::dos::GetCurrentDirectory(0, directory);
  return ShortString(RootOf(drive) + directory);
}

}  // namespace

void DropToDos() {
  const NodeActivity before = SetNodeActivity(NodeActivity::Shell);
  const int16_t column = static_cast<int16_t>(con::ConWhereX());
  const int16_t row = static_cast<int16_t>(con::ConWhereY());
  const int16_t foreground = TermForeground();
  const int16_t background = TermBackground();
  SaveScreenRegion(1, 1, 80, 25, gDosShell.ShellScreen.data());

  TermSetColor(14, 0);
  TermWriteLn("");
  TermWriteLn("Your sysop has dropped to DOS.....");

  const uint8_t drive = CurrentDrive();
  const std::string path = CurrentPath(drive);

  con::ConSetAttr(0x07);
  con::ConClrScr();
  con::ConWriteLn("Type EXIT to return to the door.....");

  // An interpreter that cannot be started simply does not run; the door goes on.
  pc::dos::Exec(pc::dos::GetEnv("COMSPEC"), "");

  SelectDrive(drive);
  // The shell may have removed the directory; the door then goes on in the drive's root.
  if (pc::dos::ChangeDirectory(path) != pc::dos::kOk) pc::dos::ChangeDirectory(RootOf(drive));

  // Also repairs the status rows, which the shell may have written over.
  RestoreScreenRegion(1, 1, 80, 25, gDosShell.ShellScreen.data());
  TermSetColor(foreground, background);
  TermClearScreen();
  ReplayScreen(gDosShell.ShellScreen);
  TermSetColor(foreground, background);
  TermWrite(" \x08");
  TermGotoXY(column, row);
  SetNodeActivity(before);
}

}  // namespace door
