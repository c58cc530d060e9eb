// Output to the caller and the local screen: every string is rendered locally through the ANSI
// interpreter first, then sent byte for byte to the caller when one is connected.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace door {

using ColorAttr = uint8_t;

void TermWrite(std::string_view s);
void TermWriteLn(std::string_view s);
void TermSetColor(int16_t fg, int16_t bg);
int16_t TermForeground();
int16_t TermBackground();
// Clears the caller's screen and the door's window on the local screen (TermClearScreen, which
// also redraws the status line, is the one the door's screens use). With ANSI the cursor is put
// at the top left as well: that does nothing on an ANSI-BBS terminal, whose clear homes it
// anyway, and a VT-style terminal (xterm, PuTTY) clears without moving the cursor.
inline constexpr const char* kAnsiClearScreen = "\x1b[2J\x1b[H";
void TermClearWindow();
void TermGotoXY(int16_t col, int16_t row);
std::string SgrSequence(uint16_t attr);
// SgrSequence's text without a string made for it: at most 14 characters.
struct SgrText {
  char text[16] = {};
  uint8_t size = 0;
  constexpr std::string_view View() const { return std::string_view(text, size); }
};
const SgrText& SgrOf(uint16_t attr);
void ModemWrite(std::string_view s);
void LocalSetColor(int16_t fg, int16_t bg);

}  // namespace door
