/*
 * Decides whether the caller may page, then repeats a timed banner until a key arrives or the
 * cycles run out. PageSysop drives it all: PageCycle draws one pass, and the two closing screens
 * each wait for a key before control goes back to the menu, whose redraw would otherwise wipe them
 * at once.
 */
#include "pager/page_sysop.h"

#include <cstdint>
#include <string>

#include "console/console.h"
#include "console/utility.h"
#include "door/comm/terminal_output.h"
#include "door/control/key_input.h"
#include "door/control/node_status.h"
#include "door/core/door_info.h"
#include "pager/artwork.h"
#include "pager/frame.h"
#include "pager/priority_callers.h"
#include "pager/pager_settings.h"
#include "platform/core/node_driver.h"

namespace tollbell {

namespace {

constexpr int kCyclesBeforeNoAnswer = 29;
constexpr unsigned kBannerRowDelayMs = 75;
constexpr int16_t kBannerColumn = 25;
constexpr int16_t kBannerTopRow = 15;

bool MayPage() {
  if (ReadSysopAvailable()) return true;
  // The existence check has to come first, because ReadPriorityNames ends the program on a file
  // error. The names are read afresh here, not taken from gMenu.
  return con::FileExists("priority.txt") && IsPriorityCaller(ReadPriorityNames());
}

// The paging cycles take no key, so they watch the caller's carrier themselves: a caller who
// hangs up during a page ends the door within a banner row.
void BannerRow(int16_t row) {
  door::WatchCarrier();
  door::TermGotoXY(kBannerColumn, row);
  con::ConDelay(kBannerRowDelayMs);
  door::TermWriteLn(PagingBanner()[row - kBannerTopRow]);
}

void Spaces(int16_t column, int16_t row, int count) {
  door::TermGotoXY(column, row);
  door::TermWrite(std::string(count, ' '));
}

}  // namespace

void PageSysop() {
  if (!MayPage()) {
    NotAvailableScreen();
    return;
  }
  door::SetNodeActivity(door::NodeActivity::Paging);
  // Whoever the sysop has asked to be told hears of the page once, as it starts.
  pc::node::AnnouncePage(door::gDoor.UserName, door::gDoor.BbsName,
                         IsPriorityCaller(gMenu.PriorityNames));
  Spaces(5, 16, 70);  // the menu row
  // Cycles 1 to 29 are drawn and the 30th pass gives up. A cycle waits 6 rows of 75 ms, or 450 ms,
  // so an unanswered page lasts at least about 13 seconds.
  for (int cycle = 1;; ++cycle) {
    if (cycle > kCyclesBeforeNoAnswer) {
      door::SetNodeActivity(door::NodeActivity::Menu);
      NoAnswerScreen();
      return;
    }
    PageCycle();
    // Keys are looked for only between cycles, so an abort can take a whole cycle to show. The
    // unread key then acts as a menu choice: P starts another page.
    if (door::KeyWaiting()) return;  // the key is left for the menu
    door::WatchCarrier();
  }
}

void PageCycle() {
  con::CenterText(19, 0x0F, door::gDoor.SysopName + "... Press F10 To Enter Chat.  ESC Ends Chat");
  door::TermSetColor(12, 0);
  door::TermGotoXY(28, 21);
  door::TermWriteLn("Press Any Key To Abort Page");
  door::TermSetColor(12, 0);
  con::Beep();
  for (int16_t row = 15; row <= 17; ++row) BannerRow(row);
  door::TermSetColor(15, 0);
  con::Beep();
  for (int16_t row = 17; row >= 15; --row) BannerRow(row);
}

void NotAvailableScreen() {
  BlankBoxInterior();
  const Picture& sorry = SorryBanner();
  const int16_t colors[3] = {15, 12, 4};
  for (int i = 0; i < 3; ++i) {
    door::TermSetColor(colors[i], 0);
    door::TermGotoXY(22, static_cast<int16_t>(15 + i));
    door::TermWriteLn(std::string(11, ' ') + sorry[i]);
  }
  door::TermGotoXY(22, 18);
  door::TermWriteLn("");
  door::TermSetColor(7, 0);
  door::TermGotoXY(22, 19);
  door::TermWriteLn("The Sysop Is Not Available For Paging");
  door::TermGotoXY(22, 20);
  door::TermWriteLn("        Please Leave A Message");
  door::GetKey();
}

void NoAnswerScreen() {
  Spaces(5, 15, 68);
  Spaces(15, 16, 53);
  Spaces(15, 17, 53);
  Spaces(15, 18, 53);
  Spaces(5, 19, 68);
  Spaces(10, 20, 53);
  const Picture& notIn = NotInBanner();
  // No colour is set for this first line, so it relies on the one PageCycle set last, 15.
  door::TermGotoXY(14, 15);
  door::TermWriteLn(notIn[0]);
  door::TermSetColor(12, 0);
  door::TermGotoXY(14, 16);
  door::TermWriteLn(notIn[1]);
  door::TermSetColor(4, 0);
  door::TermGotoXY(14, 17);
  door::TermWriteLn(notIn[2]);
  door::TermSetColor(7, 0);
  door::TermGotoXY(14, 18);
  door::TermWriteLn("         You May Want To Leave Him A Message");
  door::GetKey();
}

}  // namespace tollbell
