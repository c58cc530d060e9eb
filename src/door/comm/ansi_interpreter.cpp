// The local ANSI interpreter. The length of AnsiBuffer is the state: 0 plain text, 1 ESC seen,
// 2 ESC "[" seen, 3 or more collecting parameters.
#include "door/comm/ansi_interpreter.h"

#include "console/console.h"
#include "door/core/short_string.h"
#include "platform/core/program_data.h"

namespace door {

AnsiState gAnsi;
const pc::InitialData kAnsiData(gAnsi);

namespace {

constexpr uint8_t kEsc = 0x1B;

// ANSI colour number to PC colour number.
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool IsDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}

void Reset() {
  gAnsi.AnsiBuffer.clear();
}

void PlainChar(uint8_t c) {
  switch (c) {
    case kEsc:
      gAnsi.AnsiBuffer.assign(1, static_cast<char>(kEsc));
      return;
    case 0x00:
      return;
    case 0x08:
    case 0x7F:
      if (con::ConWhereX() != 1) con::ConWriteStr("\b \b");
      return;
    case 0x09:
      // A space written in the last column wraps to column 1, which also ends the tab.
      do {
        con::ConWrite(' ');
      } while (con::ConWhereX() % 8 != 1);
      return;
    case 0x0C:
      con::ConClrScr();
      return;
    default:
      con::ConWrite(c);
      return;
  }
}

void EscSeen(uint8_t c) {
  if (c == '[') {
    gAnsi.AnsiBuffer.push_back('[');
  } else if (c == kEsc) {
    con::ConWrite(kEsc);  // the new ESC starts the sequence
  } else {
    con::ConWrite(kEsc);
    con::ConWrite(c);
    Reset();
  }
}

void MoveBy(int columns, int rows) {
  con::ConGotoXY(con::ConWhereX() + columns, con::ConWhereY() + rows);
}

void BracketSeen(uint8_t c) {
  if (IsDigit(c)) {
    gAnsi.AnsiBuffer.push_back(static_cast<char>(c));
    return;
  }
  switch (c) {
    case 's':
      gAnsi.SavedRow = static_cast<uint16_t>(con::ConWhereY());
      gAnsi.SavedCol = static_cast<uint16_t>(con::ConWhereX());
      break;
    case 'u':
      con::ConGotoXY(gAnsi.SavedCol, gAnsi.SavedRow);
      break;
    case 'K':
      con::ConClrEol();
      break;
    case 'H':
    case 'F':
      con::ConGotoXY(1, 1);
      break;
    case 'A':
      MoveBy(0, -1);
      break;
    case 'B':
      MoveBy(0, 1);
      break;
    case 'C':
      MoveBy(1, 0);
      break;
    case 'D':
      MoveBy(-1, 0);
      break;
    default:
      break;  // dropped with the sequence
  }
  Reset();
}

bool StartsWith(const std::string& s, char c) {
  return !s.empty() && s.front() == c;
}

void ApplyColour(uint16_t n) {
  uint8_t attr = con::ConGetAttr();
  if (n == 0) {
    attr = 0x07;
  } else if (n == 1) {
    attr |= 0x08;
  } else if (n == 5) {
    attr |= 0x80;
  } else if (n >= 30 && n <= 37) {
    attr = static_cast<uint8_t>((attr & 0xF8) | kAnsiToPc[n - 30]);
  } else if (n >= 40 && n <= 47) {
    attr = static_cast<uint8_t>((attr & 0x8F) | (kAnsiToPc[n - 40] << 4));
  }
  con::ConSetAttr(attr);
}

// Acts on a finished sequence: pending holds the parameters and the final character.
void Finish(std::string& pending, uint8_t c) {
  switch (c) {
    case 'H':
    case 'F': {
      uint16_t row = AnsiTakeNumber(pending);
      if (StartsWith(pending, ';')) {
        pending.erase(0, 1);
        if (!pending.empty() && IsDigit(static_cast<uint8_t>(pending.front()))) {
          uint16_t column = AnsiTakeNumber(pending);
          con::ConGotoXY(column, row);
        }
      } else {
        con::ConGotoXY(1, row);
      }
      break;
    }
    case 'A':
    case 'B':
    case 'C':
    case 'D': {
      // 16-bit arithmetic as the rest of the sequence handling; the console takes 8 bits.
      uint16_t n = AnsiTakeNumber(pending);
      uint16_t column = static_cast<uint16_t>(con::ConWhereX());
      uint16_t row = static_cast<uint16_t>(con::ConWhereY());
      if (c == 'A') row = static_cast<uint16_t>(row - n);
      if (c == 'B') row = static_cast<uint16_t>(row + n);
      if (c == 'C') column = static_cast<uint16_t>(column + n);
      if (c == 'D') column = static_cast<uint16_t>(column - n);
      con::ConGotoXY(column, row);
      break;
    }
    case 'J':
      if (AnsiTakeNumber(pending) == 2) con::ConClrScr();
      break;
    case 'm':
      for (;;) {
        ApplyColour(AnsiTakeNumber(pending));
        if (!StartsWith(pending, ';')) break;
        pending.erase(0, 1);
      }
      break;
    default:
      break;
  }
}

void Parameter(uint8_t c) {
  if (IsDigit(c) || c == ';') {
    if (gAnsi.AnsiBuffer.size() < kShortStringMax) gAnsi.AnsiBuffer.push_back(static_cast<char>(c));
    return;
  }
  std::string& pending = gAnsi.AnsiBuffer;
  pending.erase(0, 2);
  pending.push_back(static_cast<char>(c));
  Finish(pending, c);
  Reset();
}

}  // namespace

uint16_t AnsiTakeNumber(std::string& pending) {
  uint16_t n = 0;
  std::size_t used = 0;
  while (used < pending.size() && IsDigit(static_cast<uint8_t>(pending[used]))) {
    n = static_cast<uint16_t>(n * 10 + (pending[used] - '0'));
    ++used;
  }
  pending.erase(0, used);
  return n;
}

void AnsiPutChar(uint8_t c) {
  switch (gAnsi.AnsiBuffer.size()) {
    case 0:
      PlainChar(c);
      break;
    case 1:
      EscSeen(c);
      break;
    case 2:
      BracketSeen(c);
      break;
    default:
      Parameter(c);
      break;
  }
}

void AnsiWrite(const std::string& s) {
  for (unsigned char c : s) AnsiPutChar(c);
}

}  // namespace door
