/*
 * Runs the caller's main loop: redraw the screen, mark the node as being at the menu, wait for a
 * valid key, carry out its action, and start over. The actions return here, except quitting, which
 * halts the program. Each redraw may refresh the names in gMenu, which the priority label then
 * uses.
 */
#include "pager/main_menu.h"

#include <cstdint>
#include <string_view>

#include "console/utility.h"
#include "door/comm/terminal_output.h"
#include "door/control/key_input.h"
#include "door/control/node_status.h"
#include "door/core/door_info.h"
#include "pager/artwork.h"
#include "pager/bulletin.h"
#include "pager/frame.h"
#include "pager/leave_message.h"
#include "pager/page_sysop.h"
#include "pager/pager_settings.h"
#include "pager/priority_callers.h"
#include "platform/core/program.h"

namespace tollbell {

namespace {

Logo ProgramLogo() {
  const Picture& logo = TollbellLogo();
  return Logo{LogoRow{30, 11, logo[0]}, LogoRow{30, 12, logo[1]}, LogoRow{30, 4, logo[2]}};
}

// Draws the label (when it applies) and reads keys until one names an action.
char ReadMenuChoice() {
  for (;;) {
    door::TermSetColor(12, 0);
    door::TermGotoXY(34, 21);
    if (IsPriorityCaller(gMenu.PriorityNames)) door::TermWriteLn("PRIORITY USER");
    door::TermSetColor(0, 0);
    char key = static_cast<char>(door::GetKey());
    // The view's length leaves out the literal's closing zero, so a key code of 0 matches nothing
    // and the loop waits again.
    if (std::string_view("PpLlQqBb").find(key) != std::string_view::npos) return key;
  }
}

}  // namespace

void DrawMainMenu() {
  DrawFrame(ProgramLogo());
  // Without the file the names from an earlier redraw stay in force; reading a missing file would
  // end the program.
  if (con::FileExists(kPriorityFile)) gMenu.PriorityNames = ReadPriorityNames();
  BlankBoxInterior();
  door::TermGotoXY(11, 16);
  door::TermWriteLn(" )age Sysop     )eave Message      )uit To BBS     )ulletin");
  door::TermSetColor(14, 0);
  struct HotKey {
    int16_t column;
    const char* letter;
  };
  // Each letter fills a blank left in the text above, which starts at column 11: the blank before
  // ")eave" is at index 15, hence column 26.
  for (HotKey hot : {HotKey{11, "P"}, HotKey{26, "L"}, HotKey{45, "Q"}, HotKey{61, "B"}}) {
    door::TermGotoXY(hot.column, 16);
    door::TermWriteLn(hot.letter);
  }
}

void MainMenu() {
  for (;;) {
    DrawMainMenu();
    door::SetNodeActivity(door::NodeActivity::Menu);
    char choice = ReadMenuChoice();
    if (choice == 'P' || choice == 'p') {
      PageSysop();
    } else if (choice == 'Q' || choice == 'q') {
      ReturnToBbs();
    } else if (choice == 'L' || choice == 'l') {
      door::SetNodeActivity(door::NodeActivity::Message);
      LeaveMessage();
    } else {
      door::SetNodeActivity(door::NodeActivity::Bulletin);
      ShowBulletin();
    }
  }
}

void ReturnToBbs() {
  door::TermGotoXY(1, 23);
  door::TermSetColor(14, 0);
  door::TermWriteLn("  Returning To " + gPagerSettings.ReturnName);
  pc::Halt(0);
}

}  // namespace tollbell
