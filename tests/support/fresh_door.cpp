#include "support/fresh_door.h"

#include "console/console.h"
#include "console/utility.h"
#include "door/comm/ansi_interpreter.h"
#include "door/comm/multitasker.h"
#include "door/comm/serial_driver.h"
#include "door/control/chat.h"
#include "door/control/dos_shell.h"
#include "door/control/node_status.h"
#include "door/control/status_line.h"
#include "door/core/door_info.h"
#include "pager/main_menu.h"
#include "pager/pager_settings.h"

namespace tbtest {

// Every module that keeps state has one line here.
void FreshDoor() {
  con::gConsole = con::ConsoleState{};
  con::gUtility = con::UtilityState{};
  door::gAnsi = door::AnsiState{};
  door::gMultitasker = door::MultitaskerState{};
  door::gComPort = door::ComPort{};
  door::gRxRing = door::RxRing{};
  door::gStatusLine = door::StatusLineState{};
  door::gChat = door::ChatState{};
  door::gDosShell = door::DosShellState{};
  door::gNodeStatus = door::NodeStatusState{};
  door::gDoor = door::DoorInfo{};
  tollbell::gMenu = tollbell::MenuState{};
  tollbell::gPagerSettings = tollbell::PagerSettingsState{};
}

}  // namespace tbtest
