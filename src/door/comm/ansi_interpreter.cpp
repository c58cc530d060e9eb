// The local ANSI interpreter: a state machine of four modes (plain text, ESC seen, ESC "[" seen,
// collecting parameters). A finished sequence's parameters are parsed once, then acted on.
#include "door/comm/ansi_interpreter.h"

#include "console/console.h"
#include "door/core/short_string.h"
#include "platform/core/program_data.h"

namespace door {

AnsiState gAnsi;
const pc::InitialData kAnsiData(gAnsi);

namespace {

constexpr uint8_t kEsc = 0x1B;

// A sequence is kept as a short string at most: ESC, "[" and this many parameter characters.
constexpr std::size_t kMaxParameterText = kShortStringMax - 2;

// ANSI colour number to PC colour number.
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool IsDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}

void Reset() {
  gAnsi.Mode = AnsiMode::Ground;
  gAnsi.ParameterText.clear();
}

// Characters that PlainChar hands to the console unchanged; the bell is left out, as its tone
// and pause come with the cursor already stored.
bool WrittenAsIs(uint8_t c) {
  switch (c) {
    case kEsc:
    case 0x00:
    case 0x07:
    case 0x08:
    case 0x7F:
    case 0x09:
    case 0x0C:
      return false;
    default:
      return true;
  }
}

void PlainChar(uint8_t c) {
  switch (c) {
    case kEsc:
      gAnsi.Mode = AnsiMode::Escape;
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
    gAnsi.Mode = AnsiMode::CsiEntry;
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
    gAnsi.Mode = AnsiMode::CsiParameters;
    gAnsi.ParameterText.assign(1, static_cast<char>(c));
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

// Acts on a finished sequence: its parameters (the first always given) and its final character.
void Finish(const std::vector<AnsiParameter>& parameters, uint8_t c) {
  const uint16_t first = parameters.front().Value;
  switch (c) {
    case 'H':
    case 'F':
      if (parameters.size() == 1) {
        con::ConGotoXY(1, first);
      } else if (parameters[1].Given) {
        con::ConGotoXY(parameters[1].Value, first);
      }
      break;
    case 'A':
    case 'B':
    case 'C':
    case 'D': {
      // 16-bit arithmetic as the rest of the sequence handling; the console takes 8 bits.
      uint16_t column = static_cast<uint16_t>(con::ConWhereX());
      uint16_t row = static_cast<uint16_t>(con::ConWhereY());
      if (c == 'A') row = static_cast<uint16_t>(row - first);
      if (c == 'B') row = static_cast<uint16_t>(row + first);
      if (c == 'C') column = static_cast<uint16_t>(column + first);
      if (c == 'D') column = static_cast<uint16_t>(column - first);
      con::ConGotoXY(column, row);
      break;
    }
    case 'J':
      if (first == 2) con::ConClrScr();
      break;
    case 'm':
      for (const AnsiParameter& p : parameters) ApplyColour(p.Value);  // empty counts as 0
      break;
    default:
      break;
  }
}

void Parameter(uint8_t c) {
  if (IsDigit(c) || c == ';') {
    if (gAnsi.ParameterText.size() < kMaxParameterText) {
      gAnsi.ParameterText.push_back(static_cast<char>(c));
    }
    return;
  }
  Finish(AnsiParseParameters(gAnsi.ParameterText), c);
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

std::vector<AnsiParameter> AnsiParseParameters(std::string text) {
  std::vector<AnsiParameter> parameters;
  if (text.empty()) return parameters;
  parameters.reserve(4);
  // One pass over the text; the numbers wrap in 16 bits as AnsiTakeNumber's do.
  std::size_t i = 0;
  for (;;) {
    AnsiParameter p;
    p.Given = i < text.size() && IsDigit(static_cast<uint8_t>(text[i]));
    uint16_t n = 0;
    for (; i < text.size() && IsDigit(static_cast<uint8_t>(text[i])); ++i) {
      n = static_cast<uint16_t>(n * 10 + (text[i] - '0'));
    }
    p.Value = n;
    parameters.push_back(p);
    if (i >= text.size() || text[i] != ';') return parameters;
    ++i;
  }
}

void AnsiPutChar(uint8_t c) {
  switch (gAnsi.Mode) {
    case AnsiMode::Ground:
      PlainChar(c);
      break;
    case AnsiMode::Escape:
      EscSeen(c);
      break;
    case AnsiMode::CsiEntry:
      BracketSeen(c);
      break;
    case AnsiMode::CsiParameters:
      Parameter(c);
      break;
  }
}

void AnsiWrite(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Outside a sequence, a run of characters the console writes as they are goes to it in one
    // call, with the cursor read and stored once: the same cells and cursor as one at a time.
    std::size_t end = i;
    if (gAnsi.Mode == AnsiMode::Ground) {
      while (end < s.size() && WrittenAsIs(static_cast<uint8_t>(s[end]))) ++end;
    }
    if (end > i) {
      con::ConWriteStr(s.substr(i, end - i));
      i = end;
    } else {
      AnsiPutChar(static_cast<uint8_t>(s[i++]));
    }
  }
}

}  // namespace door
