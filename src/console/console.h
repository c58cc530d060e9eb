// Console, keyboard and clock services of the PC the door relies on: a text window over video
// memory with the current attribute, the BIOS keyboard, the speaker, delays and the DOS clock.
// Nothing here reaches the caller.
#pragma once
#include <cstdint>
#include <string>

#include "platform/core/memory.h"

namespace con {

struct ConsoleState {
  uint8_t attr = 0x07;                     // ConsoleAttr: every character and clear uses it
  uint8_t winX1 = 1, winY1 = 1, winX2 = 80, winY2 = 25;  // ConsoleWindow, whole-screen coords
  uint8_t startMode = 3;                   // text mode at program start; 7 = monochrome
  bool snowCheck = false;                  // SnowCheck: wait for retrace before video writes
  uint16_t videoSegment = pc::kColorTextSegment;  // the text screen: every direct video access
  uint8_t pendingScan = 0;                 // scan code of an extended key half read
  bool scanPending = false;
};
extern ConsoleState gConsole;

// Reads the start mode and video segment from the BIOS and makes the whole screen the window.
void ConInit();

void ConWindow(int x1, int y1, int x2, int y2);
void ConGotoXY(int x, int y);
int ConWhereX();
int ConWhereY();
void ConClrScr();
void ConClrEol();
void ConWrite(uint8_t ch);
void ConWriteStr(const std::string& s);
void ConWriteLn(const std::string& s);  // s, then CR LF
uint8_t ConGetAttr();
void ConSetAttr(uint8_t attr);

// A report line on the local console; where the PC has no local screen it goes to the standard
// error device instead.
void ConReportLine(const std::string& s);

bool ConKeyPressed();
uint8_t ConReadKey();
std::string ConReadLine();  // echo, Backspace, Enter; at most 255 characters

void ConDelay(unsigned ms);
void ConSound(unsigned hz);
void ConNoSound();

struct ClockTime {
  int hour, minute, second, hundredths;
};
struct ClockDate {
  int year, month, day, dayOfWeek;
};
ClockTime ConGetTime();
ClockDate ConGetDate();

}  // namespace con
