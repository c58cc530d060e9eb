// The local ANSI interpreter: a state machine of four modes (plain text, ESC seen, ESC "[" seen,
// collecting parameters). Plain text goes to the console in runs, and a sequence that lies whole
// in the text is acted on straight from it; the modes carry what is split between texts.
#include "door/comm/ansi_interpreter.h"


#include "console/console.h"
#include "door/core/short_string.h"
#include "platform/core/program_data.h"

namespace door {

AnsiState gAnsi;
const pc::InitialData kAnsiData(gAnsi);

namespace {

// One parameter of a finished sequence: its value in 16-bit arithmetic, and whether it had a
// digit at all ("5;H" has an empty second one).
struct AnsiParameter {
  uint16_t Value = 0;
  bool Given = false;
};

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
constexpr bool WrittenAsIs(uint8_t c) {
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

bool IsParameterCharacter(uint8_t c) {
  return IsDigit(c) || c == ';';
}

// Calls each(parameter) for the text's parameters in order, while it returns true; an empty
// text has none. One pass; the numbers wrap in 16 bits.
template <typename Each>
void ForEachParameter(std::string_view text, Each each) {
  if (text.empty()) return;
  const char* p = text.data();
  const char* const end = p + text.size();
  for (;;) {
    const char* const start = p;
    uint16_t n = 0;
    for (; p != end && IsDigit(static_cast<uint8_t>(*p)); ++p) {
      n = static_cast<uint16_t>(n * 10 + (*p - '0'));
    }
    AnsiParameter parameter;
    parameter.Given = p != start;
    parameter.Value = n;
    if (!each(parameter) || p == end || *p != ';') return;
    ++p;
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

uint8_t WithColour(uint8_t attr, uint16_t n) {
  if (n == 0) return 0x07;
  if (n == 1) return static_cast<uint8_t>(attr | 0x08);
  if (n == 5) return static_cast<uint8_t>(attr | 0x80);
  if (n >= 30 && n <= 37) return static_cast<uint8_t>((attr & 0xF8) | kAnsiToPc[n - 30]);
  if (n >= 40 && n <= 47) return static_cast<uint8_t>((attr & 0x8F) | (kAnsiToPc[n - 40] << 4));
  return attr;
}

// Acts on a finished sequence: its parameter text (not empty, starting with a digit) and its
// final character. The parameters are parsed as they are used, with nothing kept.
void Finish(std::string_view text, uint8_t c) {
  if (c == 'm') {
    uint8_t attr = con::ConGetAttr();
    ForEachParameter(text, [&attr](const AnsiParameter& p) {
      attr = WithColour(attr, p.Value);  // empty counts as 0
      return true;
    });
    con::ConSetAttr(attr);
    return;
  }
  // The first two parameters, and whether there are more than one.
  AnsiParameter leading[2];
  std::size_t count = 0;
  ForEachParameter(text, [&leading, &count](const AnsiParameter& p) {
    leading[count++] = p;
    return count < 2;
  });
  const uint16_t first = leading[0].Value;
  switch (c) {
    case 'H':
    case 'F':
      if (count == 1) {
        con::ConGotoXY(1, first);
      } else if (leading[1].Given) {
        con::ConGotoXY(leading[1].Value, first);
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
    default:
      break;
  }
}

void Parameter(uint8_t c) {
  if (IsParameterCharacter(c)) {
    if (gAnsi.ParameterText.size() < kMaxParameterText) {
      gAnsi.ParameterText.push_back(static_cast<char>(c));
    }
    return;
  }
  Finish(gAnsi.ParameterText, c);
  Reset();
}

// In plain text at an ESC: a whole "ESC [ digit ... final" sequence within [p, end) is acted on
// straight from the text, as the modes would act on it character by character. Returns the
// end of the sequence, or nullptr where the modes must take it.
const uint8_t* WholeSequence(const uint8_t* p, const uint8_t* end) {
  if (end - p < 4 || p[1] != '[' || !IsDigit(p[2])) return nullptr;
  const uint8_t* q = p + 3;
  while (q < end && IsParameterCharacter(*q)) ++q;
  if (q == end) return nullptr;
  // Characters past the short string's length are lost, as they are in the modes.
  const std::size_t length = static_cast<std::size_t>(q - (p + 2));
  Finish(std::string_view(reinterpret_cast<const char*>(p + 2),
                          length < kMaxParameterText ? length : kMaxParameterText),
         *q);
  return q + 1;
}

}  // namespace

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

void AnsiWrite(std::string_view s) {
  // The cursor is read from the BIOS once for the whole text and stored once at its end.
  con::ConCursorHold hold;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto* const end = p + s.size();
  while (p < end) {
    switch (gAnsi.Mode) {
      case AnsiMode::Ground: {
        // Printable text goes to the console in one call, and so does a run of the controls
        // it acts on itself (CR, LF and the like): the same cells and cursor as one at a time.
        const auto text = [end](const uint8_t* from) {
          return std::string_view(reinterpret_cast<const char*>(from),
                                  static_cast<std::size_t>(end - from));
        };
        if (*p == kEsc) {
          const uint8_t* after = WholeSequence(p, end);
          if (after != nullptr) {
            p = after;
          } else {
            PlainChar(*p++);
          }
        } else if (*p < 0x20 || *p == 0x7F) {
          const uint8_t* q = p;
          while (q < end && *q < 0x20 && WrittenAsIs(*q)) ++q;
          if (q > p) {
            con::ConWriteStr(text(p).substr(0, static_cast<std::size_t>(q - p)));
            p = q;
          } else {
            PlainChar(*p++);
          }
        } else {
          p += con::ConWritePrintable(text(p));
        }
        break;
      }
      case AnsiMode::CsiParameters: {
        const uint8_t* q = p;
        while (q < end && IsParameterCharacter(*q)) ++q;
        const std::size_t room = kMaxParameterText - gAnsi.ParameterText.size();
        const auto taken = static_cast<std::size_t>(q - p);
        gAnsi.ParameterText.append(reinterpret_cast<const char*>(p), taken < room ? taken : room);
        p = q;
        if (p < end) Parameter(*p++);
        break;
      }
      default:
        AnsiPutChar(*p++);
        break;
    }
  }
  hold.Release();
}

}  // namespace door
