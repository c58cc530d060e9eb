// The utility layer: file test, two-tone beep, text straight into the screen buffer, the start
// time as text, the cursor shapes, and the termination box shown by its exit handler.
#include "console/utility.h"

#include <algorithm>

#include "console/console.h"
#include "console/dos_files.h"
#include "platform/core/cpu.h"
#include "platform/dos/dos.h"
#include "platform/core/memory.h"
#include "platform/core/program_data.h"

namespace con {

// Sets the program up at its start, puts things back at its exit, and supplies small file, sound
// and text helpers. UtilityStartup saves the exit procedure and text attribute in gUtility and
// installs UtilityExitHandler, so it must run before that handler reads them. On exit code 0 the
// handler only restores; on another code it also draws a box and waits for a key. Box frames go
// through WriteAt straight into video memory, while the values inside them use the console's
// cursor and attribute.
UtilityState gUtility;
const pc::InitialData kUtilityData(gUtility);

namespace {

// 25 rows of 80 cells, two bytes a cell: 25 * 160 = 4000.
constexpr int kScreenBytes = 4000;
constexpr std::size_t kWriteAtMax = 80;
// The directory bit, 0x10, is left out, so a directory does not pass for a file in FileExists.
constexpr uint8_t kFindMask = 0x2F;     // read-only, hidden, system, volume label, archive
constexpr uint8_t kBoxAttr = 0x4E;      // yellow on red
constexpr uint8_t kBoxTextAttr = 0x4F;  // white on red
constexpr int kBoxValueColumn = 19;
// BoxEdge makes a row 77 columns wide, so columns 19 to 76 are free for a value: 58 of them.
constexpr std::size_t kBoxValueWidth = 58;  // from the value column up to the right edge
constexpr int kOperatorBreak = 255;
const char* const kSignalFile = "UTILITY.GO";

struct CursorShape {
  uint8_t start, end;
};
// First and last scan line, indexed by the kind given to SetCursorShape. Bit 5 in the start value
// (0x20) turns the cursor off.
constexpr CursorShape kCursorShapes[4] = {{0, 7}, {6, 7}, {0x20, 0}, {4, 7}};

std::string BoxEdge(char left, char right) {
  return left + std::string(75, '\xcd') + right;
}

// Keeps the last two digits of a number that is not negative: 7 gives "07", 107 also "07".
std::string TwoDigits(int n) {
  return std::string{static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
}

std::string Hex4(uint16_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i, n >>= 4) s[i] = kDigits[n & 0xF];
  return s;
}

std::string Decimal(int n) {
  // The loop below yields no digits for zero.
  if (n == 0) return "0";
  bool negative = n < 0;
  long v = negative ? -static_cast<long>(n) : n;
  std::string s;
  for (; v > 0; v /= 10) s.insert(s.begin(), static_cast<char>('0' + v % 10));
  return negative ? "-" + s : s;
}

// The signal file is read to its end before it goes, as a text file; a read or close that
// fails ends the program with a run-time error.
void RemoveSignalFile() {
  if (!FileExists(kSignalFile)) return;
  TextFile file;
  if (TextOpenRead(file, kSignalFile) != 0) return;
  for (;;) {
    uint8_t byte = 0;
    bool endOfFile = false;
    if (int error = TextReadByte(file, byte, endOfFile); error != 0) pc::RunError(error);
    // Ctrl-Z ends a text file even where more bytes follow it.
    if (endOfFile || byte == 26) break;
  }
  if (int error = TextClose(file); error != 0) pc::RunError(error);
  // Leaves archive as the sole attribute: DOS refuses to delete a read-only file, and FileExists
  // finds those too.
  pc::dos::SetAttributes(kSignalFile, pc::dos::kAttrArchive);
  pc::dos::Delete(kSignalFile);
}

void OperatorBox() {
  WriteAt(1, 19, kBoxAttr,
          "\xba    Program Terminated by Operator !                                       \xba");
  WriteAt(1, 20, kBoxAttr,
          "\xba      Press <any key> to Continue                                          \xba");
  WriteAt(1, 21, kBoxAttr, BoxEdge('\xc8', '\xbc'));
  ConGotoXY(35, 20);
}

void RunTimeErrorBox(int exitCode, pc::ErrorAddress address) {
  WriteAt(1, 19, kBoxAttr,
          "\xba                  Program Terminated by Run-Time Error!                    \xba");
  WriteAt(1, 20, kBoxAttr,
          "\xba Program       -                                                           \xba");
  WriteAt(1, 21, kBoxAttr,
          "\xba Error Code    -                                                           \xba");
  WriteAt(1, 22, kBoxAttr,
          "\xba Error Address -                                                           \xba");
  WriteAt(1, 23, kBoxAttr,
          "\xba                       Press <any key> to Continue                         \xba");
  WriteAt(1, 24, kBoxAttr, BoxEdge('\xc8', '\xbc'));

  // Matters to the ConWriteStr calls below; WriteAt takes its attribute as an argument.
  ConSetAttr(kBoxTextAttr);
  // A long path is cut at the box's right edge rather than running over the border.
  ConGotoXY(kBoxValueColumn, 20);
  ConWriteStr(pc::dos::ParamStr(0).substr(0, kBoxValueWidth));
  ConGotoXY(kBoxValueColumn, 21);
  ConWriteStr(Decimal(exitCode));
  ConGotoXY(kBoxValueColumn, 22);
  ConWriteStr(Hex4(address.segment) + ":" + Hex4(address.offset));
  ConGotoXY(52, 23);
}

}  // namespace

void UtilityStartup() {
  // Saved before the next line replaces it, or the earlier handler would be lost from the chain.
  gUtility.SavedExitProc = pc::GetExitProc();
  pc::SetExitProc(UtilityExitHandler);
  gUtility.SavedTextAttr = ConGetAttr();
  SetCursorShape(1);
  ClockTime now = ConGetTime();
  gUtility.StartTimeText = StartTimeTextFor(now.hour, now.minute);
  RemoveSignalFile();
}

bool FileExists(const std::string& name) {
  if (name.empty()) return false;
  pc::dos::FindResult found;
  return pc::dos::FindFirst(name, kFindMask, found) == pc::dos::kOk;
}

void Beep() {
  // A tone lasts until the next sound call, so the delays set the lengths: 150 ms, then 100 ms.
  ConSound(400);
  ConDelay(150);
  ConSound(300);
  ConDelay(100);
  ConNoSound();
}

void CenterText(int row, uint8_t attr, const std::string& text) {
  std::string t = TrimText(text, false);
  // Ten characters start at 40 - 5 = 35 and fill columns 35 to 44.
  int column = 40 - static_cast<int>(t.size() / 2);
  WriteAt(column, row, attr, t);
}

// Leaves the console's cursor, window and attribute alone. Clipping is against the whole buffer,
// not the row, so text running past column 80 goes on in the next row.
void WriteAt(int column, int row, uint8_t attr, std::string_view text) {
  const long count = static_cast<long>(text.size() < kWriteAtMax ? text.size() : kWriteAtMax);
  const long start = static_cast<long>(row - 1) * 160 + static_cast<long>(column - 1) * 2;
  // Cells that would fall outside the screen buffer are cut; the rest go in one string move.
  long first = start >= 0 ? 0 : (-start + 1) / 2;
  // At column 79 of row 25, start is 3996, leaving (4000 - 3996) / 2 = 2 cells. A start past the
  // buffer gives no more than 0, and nothing is written.
  long last = std::min(count, (kScreenBytes - start) / 2);  // one past the last cell kept
  if (first >= last) return;
  uint16_t cells[kWriteAtMax];
  const auto high = static_cast<uint16_t>(attr << 8);
  for (long i = first; i < last; ++i) {
    // Character in the low byte, attribute in the high one. Without the uint8_t cast a signed char
    // such as 0xBA would extend its sign over the attribute.
    cells[i - first] = static_cast<uint16_t>(static_cast<uint8_t>(text[i]) | high);
  }
  pc::MoveW(gConsole.videoSegment, static_cast<uint16_t>(start + 2 * first), cells,
            static_cast<uint16_t>(last - first));
}

// Strips spaces only, not tabs; squeeze also reduces inner runs to one space, so "  a   b " gives
// "a b".
std::string TrimText(const std::string& text, bool squeeze) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  std::size_t last = text.find_last_not_of(' ');
  std::string t = text.substr(first, last - first + 1);
  if (!squeeze) return t;
  std::string squeezed;
  for (char c : t) {
    if (c == ' ' && !squeezed.empty() && squeezed.back() == ' ') continue;
    squeezed.push_back(c);
  }
  return squeezed;
}

void SetCursorShape(int kind) {
  if (kind < 0 || kind > 3) return;
  pc::Regs r;
  r.set_ah(0x01);
  r.set_ch(kCursorShapes[kind].start);
  r.set_cl(kCursorShapes[kind].end);
  pc::Intr(0x10, r);
}

std::string StartTimeTextFor(int hour, int minute) {
  const char* suffix = "am";
  if (hour > 12) {
    hour -= 12;
    suffix = "pm";
  } else if (hour == 12) {
    suffix = "pm";
  }
  // A one-digit hour gets a leading space to keep the width constant: 13:05 becomes " 1:05 pm".
  std::string h = hour < 10 ? std::string(" ") + static_cast<char>('0' + hour) : TwoDigits(hour);
  return h + ":" + TwoDigits(minute) + " " + suffix;
}

void UtilityExitHandler() {
  pc::SetExitProc(gUtility.SavedExitProc);
  SetCursorShape(1);
  int exitCode = pc::ExitCode();
  if (exitCode == 0) {
    ConSetAttr(gUtility.SavedTextAttr);
    return;
  }
  // Copied before ClearErrorAddr below wipes it, for RunTimeErrorBox to show; with no address set
  // it starts from a default one.
  pc::ErrorAddress address = pc::GetErrorAddr().value_or(pc::ErrorAddress{});
  // The full-screen window makes ConGotoXY coordinates agree with those of WriteAt.
  ConWindow(1, 1, 80, 25);
  ConWriteLn("");
  pc::ClearErrorAddr();
  ConGotoXY(1, 25);
  // From the bottom row, eight line ends scroll the screen up by eight, freeing rows 18 to 25 for
  // the box.
  for (int i = 0; i < 8; ++i) ConWriteLn("");

  WriteAt(1, 18, kBoxAttr, BoxEdge('\xc9', '\xbb'));
  if (exitCode == kOperatorBreak) {
    OperatorBox();
  } else {
    RunTimeErrorBox(exitCode, address);
  }

  // An extended key reads as 0 first; the second call takes its scan code, which would otherwise
  // stay pending.
  if (ConReadKey() == 0) ConReadKey();  // an extended key is one key too
  ConWriteLn("");
  ConSetAttr(gUtility.SavedTextAttr);
}

}  // namespace con
