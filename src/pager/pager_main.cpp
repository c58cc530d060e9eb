/*
 * Brings up the console and door layers, turns away callers without ANSI, then reads the settings
 * and hands control to the menu for good.
 */
#include "pager/pager_main.h"

#include "console/console.h"
#include "console/utility.h"
#include "door/comm/terminal_output.h"
#include "door/control/status_line.h"
#include "door/core/door_info.h"
#include "door/core/sysop_log.h"
#include "door/startup/door_startup.h"
#include "pager/main_menu.h"
#include "pager/pager_settings.h"
#include "platform/core/program.h"

namespace tollbell {

void PagerMain() {
  con::ConInit();
  con::UtilityStartup();
  door::DoorStartup();
  door::gDoor.DoorName = "Tollbell";
  // AnsiRequiredNotice does not return, so the settings and the menu are reached only with ANSI
  // on.
  if (!door::gDoor.AnsiEnabled) AnsiRequiredNotice();
  ReadPagerSettings();
  MainMenu();
}

void AnsiRequiredNotice() {
  door::TermClearScreen();
  door::TermGotoXY(1, 2);
  door::TermWriteLn("You Will Need To Enable ANSI To Page The Sysop");
  con::ConDelay(3000);
  door::NoteVisitEnd(door::VisitEnd::NoAnsi);
  pc::Halt(0);
}

}  // namespace tollbell
