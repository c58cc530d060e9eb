// Terminal output. The local screen is always drawn first, then the caller gets the very same
// bytes, so both sides show one picture. The door record's AnsiEnabled and BaudRate are read at
// every call: the sysop keys and the start-up may change them at any time.
#include "door/comm/terminal_output.h"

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

void ModemWrite(const std::string& s) {
  for (unsigned char c : s) ComSendByte(c);
}

void TermWrite(const std::string& s) {
  AnsiWrite(s);
  if (RemoteMode()) ModemWrite(s);
}

std::string SgrSequence(uint16_t attr) {
  std::string seq = "\x1b[0";
  if (attr & 0x80) seq += ";5";
  if (attr & 0x08) seq += ";1";
  seq += ";3";
  seq += kPcToAnsi[attr & 0x07];
  seq += ";4";
  seq += kPcToAnsi[(attr >> 4) & 0x07];
  seq += 'm';
  return seq;
}

void LocalSetColor(int16_t fg, int16_t bg) { AnsiWrite(SgrSequence(AttrOf(fg, bg))); }

void TermSetColor(int16_t fg, int16_t bg) {
  if (!gDoor.AnsiEnabled) return;
  const std::string sequence = SgrSequence(AttrOf(fg, bg));
  AnsiWrite(sequence);  // LocalSetColor, with the sequence made once for both sides
  if (RemoteMode()) ModemWrite(sequence);
}

int16_t TermForeground() { return static_cast<int16_t>(con::ConGetAttr() & 0x0F); }

int16_t TermBackground() { return static_cast<int16_t>(con::ConGetAttr() >> 4); }

void TermWriteLn(const std::string& s) {
  TermWrite(s);
  // Taken after s was rendered, so a colour sequence inside s is what comes back.
  ColorAttr remembered = con::ConGetAttr();
  // The line end in light grey on black: a coloured background must not fill the new line.
  TermSetColor(7, 0);
  static const std::string kLineEnd = "\r\n";
  AnsiWrite(kLineEnd);
  if (RemoteMode()) ModemWrite(kLineEnd);
  TermSetColor(remembered & 0x0F, remembered >> 4);
}

void TermClearWindow() { TermWrite(gDoor.AnsiEnabled ? kAnsiClearScreen : "\x0c"); }

void TermGotoXY(int16_t col, int16_t row) {
  if (!gDoor.AnsiEnabled) return;
  TermWrite("\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H");
}

}  // namespace door
