// Terminal output. The local screen is always drawn first, then the caller gets the very same
// bytes, so both sides show one picture. The door record's AnsiEnabled and BaudRate are read at
// every call: the sysop keys and the start-up may change them at any time.
#include "door/comm/terminal_output.h"

#include <charconv>

#include "console/console.h"
#include "door/comm/ansi_interpreter.h"
#include "door/comm/serial_driver.h"
#include "door/core/door_info.h"

namespace door {

namespace {

// PC colour number to ANSI colour digit.
constexpr char kPcToAnsi[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

ColorAttr AttrOf(int16_t fg, int16_t bg) { return static_cast<ColorAttr>(fg | (bg << 4)); }

}  // namespace

void ModemWrite(std::string_view s) {
  ComSendBytes(s);
}

void TermWrite(std::string_view s) {
  AnsiWrite(s);
  if (RemoteMode()) ModemWrite(s);
}

namespace {

constexpr SgrText MakeSgr(uint8_t attr) {
  SgrText sgr;
  uint8_t n = 0;
  auto put = [&sgr, &n](std::string_view piece) {
    for (char c : piece) sgr.text[n++] = c;
  };
  put("\x1b[0");
  if (attr & 0x80) put(";5");
  if (attr & 0x08) put(";1");
  put(";3");
  sgr.text[n++] = kPcToAnsi[attr & 0x07];
  put(";4");
  sgr.text[n++] = kPcToAnsi[(attr >> 4) & 0x07];
  sgr.text[n++] = 'm';
  sgr.size = n;
  return sgr;
}

// Every attribute's sequence, made when the program is built.
struct SgrTable {
  SgrText entries[256];
  constexpr SgrTable() {
    for (int attr = 0; attr < 256; ++attr) entries[attr] = MakeSgr(static_cast<uint8_t>(attr));
  }
};
constexpr SgrTable kSgrTable;

}  // namespace

const SgrText& SgrOf(uint16_t attr) { return kSgrTable.entries[attr & 0xFF]; }

std::string SgrSequence(uint16_t attr) { return std::string(SgrOf(attr).View()); }

namespace {

// The local side of a colour sequence. Outside a sequence the interpreter would set the
// console's attribute to exactly attr (the sequence starts with a reset and names every bit),
// so it is set straight away; with a sequence pending the text goes through the interpreter.
void LocalColour(ColorAttr attr, const SgrText& sgr) {
  if (gAnsi.Mode == AnsiMode::Ground) {
    con::ConSetAttr(attr);
  } else {
    AnsiWrite(sgr.View());
  }
}

}  // namespace

void LocalSetColor(int16_t fg, int16_t bg) {
  const ColorAttr attr = AttrOf(fg, bg);
  LocalColour(attr, SgrOf(attr));
}

void TermSetColor(int16_t fg, int16_t bg) {
  if (!gDoor.AnsiEnabled) return;
  const ColorAttr attr = AttrOf(fg, bg);
  const SgrText& sgr = SgrOf(attr);
  LocalColour(attr, sgr);  // LocalSetColor, with the sequence made once for both sides
  if (RemoteMode()) ModemWrite(sgr.View());
}

int16_t TermForeground() { return static_cast<int16_t>(con::ConGetAttr() & 0x0F); }

int16_t TermBackground() { return static_cast<int16_t>(con::ConGetAttr() >> 4); }

void TermWriteLn(std::string_view s) {
  TermWrite(s);
  // Taken after s was rendered, so a colour sequence inside s is what comes back.
  ColorAttr remembered = con::ConGetAttr();
  // The line end in light grey on black: a coloured background must not fill the new line.
  TermSetColor(7, 0);
  constexpr std::string_view kLineEnd = "\r\n";
  AnsiWrite(kLineEnd);
  if (RemoteMode()) ModemWrite(kLineEnd);
  TermSetColor(remembered & 0x0F, remembered >> 4);
}

void TermClearWindow() { TermWrite(gDoor.AnsiEnabled ? kAnsiClearScreen : "\x0c"); }

namespace {

// n in decimal as std::to_string writes it, from p on (six characters at most); returns the end.
char* PutDecimal(char* p, int16_t n) {
  return std::to_chars(p, p + 6, n).ptr;
}

// The local side of a cursor position. Outside a sequence and with neither number negative,
// the interpreter would move the console's cursor to exactly (col, row), the console taking
// each number modulo 256 and keeping to its window, and store it in the BIOS once at the end:
// so it is moved straight away, the same way. Otherwise the text goes through the interpreter.
void LocalPosition(int16_t col, int16_t row, std::string_view text) {
  if (gAnsi.Mode == AnsiMode::Ground && col >= 0 && row >= 0) {
    con::ConCursorHold hold;
    con::ConGotoXY(col, row);
    hold.Release();
  } else {
    AnsiWrite(text);
  }
}

}  // namespace

void TermGotoXY(int16_t col, int16_t row) {
  if (!gDoor.AnsiEnabled) return;
  char text[16] = {'\x1b', '['};  // ESC [ row ; col H: 16 characters at the longest
  char* p = PutDecimal(text + 2, row);
  *p++ = ';';
  p = PutDecimal(p, col);
  *p++ = 'H';
  const std::string_view sequence(text, static_cast<std::size_t>(p - text));
  LocalPosition(col, row, sequence);  // TermWrite, with the move made straight away
  if (RemoteMode()) ModemWrite(sequence);
}

}  // namespace door
