// The console over the PC itself: text cells written straight into video memory, the cursor kept
// by the video BIOS (page 0), keys from the keyboard BIOS, the speaker through the timer chip,
// delays through the BIOS wait call and the clock from DOS.
#include "console/console.h"

#include <bit>
#include <cstring>

#include "platform/core/cpu.h"
#include "platform/core/memory.h"
#include "platform/core/program_data.h"
#include "platform/devices/ports.h"
#include "platform/dos/dos.h"

namespace con {

ConsoleState gConsole;
const pc::InitialData kConsoleData(gConsole);

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kRowBytes = kColumns * 2;
constexpr unsigned kPitClock = 1193182;  // Hz of the timer chip's input
constexpr unsigned kBellHz = 800;
constexpr unsigned kBellMs = 100;
constexpr unsigned kBellGapMs = 50;  // so that bells in a row are heard one by one
constexpr std::size_t kLineMax = 255;

// 0-based whole-screen cursor position.
struct Cursor {
  int column;
  int row;
};

// Page 0's cursor where the video BIOS keeps it, in its data area: the column, then the row.
Cursor BiosCursor() {
  const uint16_t position = pc::PeekW(pc::kBiosSegment, pc::kBiosCursorPos);
  return Cursor{position & 0xFF, position >> 8};
}

void SetBiosCursor(Cursor c) {
  pc::Regs r;
  r.set_ah(0x02);
  r.set_bh(0);
  r.set_dh(static_cast<uint8_t>(c.row));
  r.set_dl(static_cast<uint8_t>(c.column));
  pc::Intr(0x10, r);
}

Cursor ReadCursor() {
  if (!gConsole.cursorHeld) return BiosCursor();
  if (!gConsole.cursorKnown) {
    Cursor c = BiosCursor();
    gConsole.heldColumn = static_cast<uint8_t>(c.column);
    gConsole.heldRow = static_cast<uint8_t>(c.row);
    gConsole.cursorKnown = true;
  }
  return Cursor{gConsole.heldColumn, gConsole.heldRow};
}

void SetCursor(Cursor c) {
  if (!gConsole.cursorHeld) {
    SetBiosCursor(c);
    return;
  }
  const auto column = static_cast<uint8_t>(c.column), row = static_cast<uint8_t>(c.row);
  if (gConsole.cursorKnown && column == gConsole.heldColumn && row == gConsole.heldRow) return;
  gConsole.heldColumn = column;
  gConsole.heldRow = row;
  gConsole.cursorKnown = true;
  gConsole.cursorMoved = true;
}

// Stores a held cursor that moved in the BIOS; the hold goes on with the BIOS up to date.
void StoreHeldCursor() {
  if (!gConsole.cursorMoved) return;
  gConsole.cursorMoved = false;
  SetBiosCursor(Cursor{gConsole.heldColumn, gConsole.heldRow});
}

// Lets go of a hold for something that lets the machine run (and so lets an interrupt handler
// use the console, or the screen be shown) and takes it up again afterwards, reading the
// cursor afresh when it is next needed.
class CursorHoldPause {
 public:
  CursorHoldPause() : held_(gConsole.cursorHeld) {
    if (!held_) return;
    StoreHeldCursor();
    gConsole.cursorHeld = false;
  }
  ~CursorHoldPause() {
    if (!held_) return;
    gConsole.cursorHeld = true;
    gConsole.cursorKnown = false;
  }
  CursorHoldPause(const CursorHoldPause&) = delete;
  CursorHoldPause& operator=(const CursorHoldPause&) = delete;

 private:
  bool held_;
};

// Window edges, 0-based whole-screen.
int Left() {
  return gConsole.winX1 - 1;
}
int Top() {
  return gConsole.winY1 - 1;
}
int Right() {
  return gConsole.winX2 - 1;
}
int Bottom() {
  return gConsole.winY2 - 1;
}

// A cursor left outside the window (by a program that moved it through the BIOS) is taken as
// the nearest cell inside, so that writes never land outside the window.
Cursor CursorInWindow() {
  Cursor c = ReadCursor();
  if (c.column < Left()) c.column = Left();
  if (c.column > Right()) c.column = Right();
  if (c.row < Top()) c.row = Top();
  if (c.row > Bottom()) c.row = Bottom();
  return c;
}

// With snow avoidance on, a cell is written only during the horizontal retrace. The wait is
// bounded so that a display that never reports a retrace cannot hang the console.
void WaitForRetrace() {
  if (!gConsole.snowCheck) return;
  for (int i = 0; i < 0x10000; ++i) {
    if (pc::PortIn(pc::kCgaStatus) & 0x01) return;
  }
}

uint16_t CellOffset(int column, int row) {
  return static_cast<uint16_t>(row * kRowBytes + column * 2);
}

void PutCell(int column, int row, uint8_t ch, uint8_t attr) {
  WaitForRetrace();
  // Character and attribute in one word store, the character first (low byte).
  pc::PokeW(gConsole.videoSegment, CellOffset(column, row),
            static_cast<uint16_t>(ch | (attr << 8)));
}

void BlankCells(int row, int fromColumn, int toColumn) {
  if (gConsole.snowCheck) {
    for (int x = fromColumn; x <= toColumn; ++x) PutCell(x, row, ' ', gConsole.attr);
    return;
  }
  if (toColumn < fromColumn) return;
  // Without snow avoidance the row's cells are stored in one go, as a string store would.
  pc::FillW(gConsole.videoSegment, CellOffset(fromColumn, row),
            static_cast<uint16_t>(' ' | (gConsole.attr << 8)),
            static_cast<uint16_t>(toColumn - fromColumn + 1));
}

// Moves the window's rows up by one and blanks its last row.
void ScrollWindowUp() {
  for (int y = Top(); y < Bottom(); ++y) {
    for (int x = Left(); x <= Right(); ++x) {
      WaitForRetrace();
      uint16_t from = CellOffset(x, y + 1);
      pc::PokeW(gConsole.videoSegment, CellOffset(x, y), pc::PeekW(gConsole.videoSegment, from));
    }
  }
  BlankCells(Bottom(), Left(), Right());
}

void LineFeed(Cursor& c) {
  if (c.row < Bottom()) {
    ++c.row;
  } else {
    ScrollWindowUp();
  }
}

// One character at the cursor; the caller reads and stores the cursor around a run of them.
void WriteOne(Cursor& c, uint8_t ch) {
  switch (ch) {
    case 13:
      c.column = Left();
      return;
    case 10:
      LineFeed(c);
      return;
    case 7: {
      CursorHoldPause pause;
      ConSound(kBellHz);
      ConDelay(kBellMs);
      ConNoSound();
      ConDelay(kBellGapMs);
      return;
    }
    case 8:
      if (c.column > Left()) --c.column;
      return;
    default:
      PutCell(c.column, c.row, ch, gConsole.attr);
      if (c.column < Right()) {
        ++c.column;
      } else {
        c.column = Left();
        LineFeed(c);
      }
      return;
  }
}

// Characters that go into a cell at the cursor whatever runs they are in: 32 and above but DEL.
// WriteOne puts every other character but CR, LF, BEL and BS in a cell too, one at a time.
bool IsPrintable(uint8_t ch) {
  return ch >= 0x20 && ch != 0x7F;
}

// How many of the eight characters at eight are printable before the first that is not: a
// flag in the high bit of each byte below 32 or equal to DEL ("has less" and "has zero"); the
// lowest flag is exact, as a borrow comes only out of a flagged byte.
int LeadingPrintable(const uint8_t* eight) {
  constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  uint64_t x;
  std::memcpy(&x, eight, sizeof x);
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  const uint64_t del = x ^ (kOnes * 0x7F);
  const uint64_t flags = (((x - kOnes * 0x20) & ~x) | ((del - kOnes) & ~del)) & kHighs;
  return flags == 0 ? 8 : std::countr_zero(flags) / 8;
}

// Without snow avoidance: the printable characters from text[i] on, up to the window's right
// edge, go to the cursor's row in one string move, and the cursor wraps after them as after the
// last of them written one by one. Returns the index of the first character not written.
std::size_t PrintableRow(Cursor& c, const uint8_t* text, std::size_t i, std::size_t size) {
  const auto attr = static_cast<uint16_t>(gConsole.attr << 8);
  const std::size_t edge = static_cast<std::size_t>(Right() - c.column + 1);
  const std::size_t room = size - i < edge ? size - i : edge;
  // Eight at a time while the text has eight more (a block may run past the printable ones
  // or the row: only those before both count), then one at a time.
  uint16_t cells[kColumns + 8];
  std::size_t n = 0;
  bool stopped = false;
  for (; n < room && size - (i + n) >= 8; n += 8) {
    const uint8_t* eight = text + i + n;
    for (std::size_t k = 0; k < 8; ++k) cells[n + k] = eight[k] | attr;
    const int printable = LeadingPrintable(eight);
    if (printable < 8) {
      n += static_cast<std::size_t>(printable);
      stopped = true;
      break;
    }
  }
  if (!stopped) {
    for (; n < room && IsPrintable(text[i + n]); ++n) cells[n] = text[i + n] | attr;
  }
  if (n > room) n = room;
  if (n == 0) return i;
  pc::MoveW(gConsole.videoSegment, CellOffset(c.column, c.row), cells, static_cast<uint16_t>(n));
  c.column += static_cast<int>(n);
  if (c.column > Right()) {
    c.column = Left();
    LineFeed(c);
  }
  return i + n;
}

void WriteRun(std::string_view s) {
  Cursor c = CursorInWindow();
  const auto* text = reinterpret_cast<const uint8_t*>(s.data());
  const std::size_t size = s.size();
  std::size_t i = 0;
  while (i < size) {
    if (!gConsole.snowCheck && IsPrintable(text[i])) {
      i = PrintableRow(c, text, i, size);
    } else {
      WriteOne(c, text[i]);
      ++i;
    }
  }
  SetCursor(c);
}

void WriteStandardError(const std::string& s) {
  uint16_t written = 0;
  pc::dos::Write(pc::dos::kStdError, s.data(), static_cast<uint16_t>(s.size()), written);
}

// IOCTL on standard output: is it the local screen? A DOS without the call counts as a screen.
bool StandardOutputIsScreen() {
  pc::Regs r;
  r.ax = 0x4400;
  r.bx = pc::dos::kStdOutput;
  r.dx = 0x0083;
  pc::Intr(0x21, r);
  if (r.flags & pc::kCarryFlag) return false;
  return (r.dx & 0x0082) == 0x0082;
}

}  // namespace

void ConInit() {
  pc::Regs r;
  r.set_ah(0x0F);
  pc::Intr(0x10, r);
  gConsole.startMode = r.al() & 0x7F;
  gConsole.videoSegment = gConsole.startMode == 7 ? pc::kMonoTextSegment : pc::kColorTextSegment;
  gConsole.winX1 = 1;
  gConsole.winY1 = 1;
  gConsole.winX2 = kColumns;
  gConsole.winY2 = kRows;
  gConsole.scanPending = false;
  gConsole.pendingScan = 0;
}

void ConWindow(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x2 > kColumns || y2 > kRows || x1 > x2 || y1 > y2) return;
  gConsole.winX1 = static_cast<uint8_t>(x1);
  gConsole.winY1 = static_cast<uint8_t>(y1);
  gConsole.winX2 = static_cast<uint8_t>(x2);
  gConsole.winY2 = static_cast<uint8_t>(y2);
  SetCursor(Cursor{Left(), Top()});
}

void ConGotoXY(int x, int y) {
  int column = static_cast<uint8_t>(x);
  int row = static_cast<uint8_t>(y);
  if (column < 1 || row < 1) return;
  column += Left() - 1;
  row += Top() - 1;
  if (column > Right() || row > Bottom()) return;
  SetCursor(Cursor{column, row});
}

int ConWhereX() {
  return ReadCursor().column - Left() + 1;
}
int ConWhereY() {
  return ReadCursor().row - Top() + 1;
}

void ConClrScr() {
  if (!gConsole.snowCheck && Left() == 0 && Right() == kColumns - 1) {
    // The window's rows lie one after the other in video memory: one string store for all.
    pc::FillW(gConsole.videoSegment, CellOffset(0, Top()),
              static_cast<uint16_t>(' ' | (gConsole.attr << 8)),
              static_cast<uint16_t>((Bottom() - Top() + 1) * kColumns));
  } else {
    for (int y = Top(); y <= Bottom(); ++y) BlankCells(y, Left(), Right());
  }
  SetCursor(Cursor{Left(), Top()});
}

void ConClrEol() {
  Cursor c = CursorInWindow();
  BlankCells(c.row, c.column, Right());
}

void ConWrite(uint8_t ch) {
  const char c = static_cast<char>(ch);
  WriteRun(std::string_view(&c, 1));
}
void ConWriteStr(std::string_view s) {
  WriteRun(s);
}
std::size_t ConWritePrintable(std::string_view s) {
  const auto* text = reinterpret_cast<const uint8_t*>(s.data());
  const std::size_t size = s.size();
  if (size == 0 || !IsPrintable(text[0])) return 0;
  Cursor c = CursorInWindow();
  std::size_t i = 0;
  if (gConsole.snowCheck) {
    for (; i < size && IsPrintable(text[i]); ++i) WriteOne(c, text[i]);
  } else {
    do {
      i = PrintableRow(c, text, i, size);
    } while (i < size && IsPrintable(text[i]));
  }
  SetCursor(c);
  return i;
}
void ConWriteLn(std::string_view s) {
  WriteRun(std::string(s) + "\r\n");
}

ConCursorHold::ConCursorHold() : holding_(!gConsole.cursorHeld && !gConsole.snowCheck) {
  if (!holding_) return;
  gConsole.cursorHeld = true;
  gConsole.cursorKnown = false;
  gConsole.cursorMoved = false;
}

void ConCursorHold::Release() {
  if (!holding_) return;
  holding_ = false;
  StoreHeldCursor();
  gConsole.cursorHeld = false;
  gConsole.cursorKnown = false;
}

ConCursorHold::~ConCursorHold() {
  if (!holding_) return;
  // Left without Release: the program is ending on the way, and the machine is not entered
  // again. The position goes straight into the BIOS data area, where the BIOS keeps it.
  if (gConsole.cursorMoved) {
    pc::PokeW(pc::kBiosSegment, pc::kBiosCursorPos,
              static_cast<uint16_t>(gConsole.heldColumn | (gConsole.heldRow << 8)));
  }
  gConsole.cursorHeld = false;
  gConsole.cursorKnown = false;
  gConsole.cursorMoved = false;
}

void ConReportLine(const std::string& s) {
  if (StandardOutputIsScreen()) {
    ConWriteLn(s);
  } else {
    WriteStandardError(s + "\r\n");
  }
}

bool ConKeyPressed() {
  if (gConsole.scanPending) return true;
  pc::Regs r;
  r.set_ah(0x01);
  r.flags = pc::kZeroFlag;  // no keyboard service reads as no key
  pc::Intr(0x16, r);
  return (r.flags & pc::kZeroFlag) == 0;
}

uint8_t ConReadKey() {
  if (gConsole.scanPending) {
    gConsole.scanPending = false;
    return gConsole.pendingScan;
  }
  pc::Regs r;
  r.set_ah(0x00);
  pc::Intr(0x16, r);
  if (r.al() == 0) {
    gConsole.pendingScan = r.ah();
    gConsole.scanPending = true;
  }
  return r.al();
}

std::string ConReadLine(void (*onExtendedKey)(uint8_t scan)) {
  std::string line;
  for (;;) {
    uint8_t key = ConReadKey();
    if (key == 0) {
      uint8_t scan = ConReadKey();  // extended keys do not edit the line
      if (onExtendedKey != nullptr) onExtendedKey(scan);
    } else if (key == 13) {
      ConWriteStr("\r\n");
      return line;
    } else if (key == 8) {
      if (!line.empty()) {
        line.pop_back();
        ConWriteStr("\b \b");
      }
    } else if (key >= 32 && line.size() < kLineMax) {
      line.push_back(static_cast<char>(key));
      ConWrite(key);
    }
  }
}

void ConDelay(unsigned ms) {
  // The BIOS wait takes CX:DX microseconds; long delays go in pieces that fit 32 bits.
  constexpr unsigned kPieceMs = 1000000;
  while (ms > 0) {
    unsigned piece = ms < kPieceMs ? ms : kPieceMs;
    uint32_t micros = static_cast<uint32_t>(piece) * 1000u;
    pc::Regs r;
    r.set_ah(0x86);
    r.cx = static_cast<uint16_t>(micros >> 16);
    r.dx = static_cast<uint16_t>(micros & 0xFFFF);
    pc::Intr(0x15, r);
    ms -= piece;
  }
}

void ConSound(unsigned hz) {
  if (hz == 0) {
    ConNoSound();
    return;
  }
  unsigned divisor = kPitClock / hz;
  if (divisor > 0xFFFF) divisor = 0xFFFF;
  if (divisor == 0) divisor = 1;
  pc::PortOut(pc::kPitControl, 0xB6);  // channel 2, low then high byte, square wave
  pc::PortOut(pc::kPitChannel2, static_cast<uint8_t>(divisor & 0xFF));
  pc::PortOut(pc::kPitChannel2, static_cast<uint8_t>(divisor >> 8));
  pc::PortOut(pc::kSpeakerGate, pc::PortIn(pc::kSpeakerGate) | 0x03);
}

void ConNoSound() {
  pc::PortOut(pc::kSpeakerGate, pc::PortIn(pc::kSpeakerGate) & 0xFC);
}

ClockTime ConGetTime() {
  pc::Regs r;
  r.set_ah(0x2C);
  pc::Intr(0x21, r);
  return ClockTime{r.ch(), r.cl(), r.dh(), r.dl()};
}

ClockDate ConGetDate() {
  pc::Regs r;
  r.set_ah(0x2A);
  pc::Intr(0x21, r);
  return ClockDate{r.cx, r.dh(), r.dl(), r.al()};
}

}  // namespace con
