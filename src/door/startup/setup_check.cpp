/*
 * Runs the configuration, drop-file and IRQ steps in the start-up's own order, then turns what
 * they left in gDoor and gSysopLog into text; a failure in those steps ends the program, so no
 * partial list comes back.
 */
#include "door/startup/setup_check.h"

#include "door/core/door_info.h"
#include "door/core/sysop_log.h"
#include "door/startup/door_startup.h"

namespace door {

std::vector<std::string> CheckDoorSetup() {
  ReadDoorConfig(false);
  gDoor.FirstName = FirstNameOf(gDoor.UserName);
  // A second argument of /L is no number, so it reads as 0 and passes the range check.
  ReadIrqOverride();

  std::vector<std::string> lines;
  lines.push_back("bbs: " + std::string(gDoor.BbsName) + ", sysop " +
                  std::string(gDoor.SysopName));
  // ReadDoorConfig returns before the drop file for a local logon, so there is no drop file or
  // node to list.
  if (LocalLogonRequested()) {
    lines.push_back("caller: a local logon, the name typed at the console");
    lines.push_back("time left: " + std::to_string(gDoor.MinutesLeft) + " minutes");
    return lines;
  }
  lines.push_back("drop file: " + gSysopLog.DropFile);
  lines.push_back("node: " + std::to_string(gDoor.NodeNumber));
  lines.push_back("caller: " + std::string(gDoor.UserName) + ", level " +
                  std::to_string(gDoor.SecurityLevel) +
                  (gDoor.AnsiEnabled ? ", ANSI" : ", no ANSI"));
  lines.push_back("time left: " + std::to_string(gDoor.MinutesLeft) + " minutes");
  std::string port;
  // The caller's speed decides, not the locked one: 0 with a lock of 38400 is still local, while
  // 2400 with that lock shows 38400 (locked).
  if (gDoor.BaudRate == 0) {
    port = "local: no serial port";
  } else {
    port = "COM" + std::to_string(gDoor.ComPortNumber) + " at " +
           std::to_string(gDoor.LockedBaud != 0 ? gDoor.LockedBaud : gDoor.BaudRate) +
           " bit/s" + (gDoor.LockedBaud != 0 ? " (locked)" : "") +
           (gDoor.IrqOverride != 0 ? ", IRQ " + std::to_string(gDoor.IrqOverride) : "");
  }
  lines.push_back("serial port: " + port);
  return lines;
}

}  // namespace door
