// Paging the sysop: beeps at the console and a flashing banner for the caller, until a key is
// waiting or nobody has answered 29 cycles.
#pragma once

namespace tollbell {

void PageSysop();
void PageCycle();
void NotAvailableScreen();
void NoAnswerScreen();

}  // namespace tollbell
