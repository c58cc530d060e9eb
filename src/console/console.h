// Console, keyboard and clock services of the PC the door relies on: a text window over video
// memory with the current attribute, the BIOS keyboard, the speaker, delays and the DOS clock.
// Nothing here reaches the caller.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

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
  // While the cursor is held (ConCursorHold), its position lives here: read from the BIOS the
  // first time it is needed, stored back when the hold ends.
  bool cursorHeld = false;
  bool cursorKnown = false;  // heldColumn/heldRow hold the position (0-based, whole screen)
  bool cursorMoved = false;  // ... and it differs from the BIOS's, or may
  uint8_t heldColumn = 0, heldRow = 0;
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
void ConWriteStr(std::string_view s);
// Writes the printable characters (32 and above but DEL) that s begins with as ConWriteStr
// would, and returns how many they were: for a writer that acts on the controls itself.
std::size_t ConWritePrintable(std::string_view s);
void ConWriteLn(std::string_view s);  // s, then CR LF
inline uint8_t ConGetAttr() {
  return gConsole.attr;
}
inline void ConSetAttr(uint8_t attr) {
  gConsole.attr = attr;
}

// Holds the cursor in the console from its making to Release, so that a text of many runs and
// moves reads the cursor once and stores it in the video BIOS once, at the end, instead of
// around every run. Nothing in between lets the machine run: a bell (whose tone and pause let
// time pass) lets go of the hold for its length, and with snow avoidance on (whose retrace
// waits read a port) there is no hold at all. Holds do not nest: an inner one does nothing.
class ConCursorHold {
 public:
  ConCursorHold();
  void Release();
  ~ConCursorHold();  // without Release: the program is ending (the machine is not entered)
  ConCursorHold(const ConCursorHold&) = delete;
  ConCursorHold& operator=(const ConCursorHold&) = delete;

 private:
  bool holding_;
};

// A report line on the local console; where the PC has no local screen it goes to the standard
// error device instead.
void ConReportLine(const std::string& s);

bool ConKeyPressed();
uint8_t ConReadKey();
// Echo, Backspace, Enter; at most 255 characters. An extended key edits nothing: its scan code
// goes to onExtendedKey when one is given (which may end the program), else it is dropped.
std::string ConReadLine(void (*onExtendedKey)(uint8_t scan) = nullptr);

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
