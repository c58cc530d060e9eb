// Brings a terminal from what it shows to the PC's text screen: the bytes of cursor moves,
// SGR colours and UTF-8 glyphs for the cells that changed, then the hardware cursor. The host
// writes what it returns; keeping it apart from the terminal makes it testable on its own.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/core/host.h"

namespace pc {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

struct PainterOptions {
  bool brightByBold = false;  // bright foregrounds as bold 30-37 instead of 90-97
  bool cursorShape = false;   // the terminal takes DECSCUSR (block or underline cursor)
};

// The SGR sequence that shows a PC attribute: foreground 0-15, background 0-7, blink.
std::string SgrForAttribute(uint8_t attr, bool brightByBold);

class ScreenPainter {
 public:
  explicit ScreenPainter(PainterOptions options = {}) : options_(options) {}

  // The terminal's content is unknown (start, after a child program, a size change): the next
  // Paint clears it and draws every cell.
  void Invalidate() { valid_ = false; }
  bool Valid() const { return valid_; }

  // Bytes that make the terminal show the view's first rowsShown rows (a cursor below them is
  // not shown).
  std::string Paint(const ScreenView& view, int rowsShown = kScreenRows);

  // Paint for a terminal of columns x rows: the view when the screen fits, else the notice
  // (once, and again when the size changes); a new size invalidates, as the terminal may have
  // moved its content around. With fewestRows below kScreenRows, a terminal of that many rows
  // or more shows as many of the view's rows as it has (the caller puts in them what matters).
  std::string PaintAtSize(const ScreenView& view, int columns, int rows,
                          int fewestRows = kScreenRows);

  // The terminal's row (0-based) was written over by someone else: the next Paint draws it.
  void ForgetRow(int row);
  bool ShowsNotice() const { return small_; }  // the last PaintAtSize gave the notice

  // A notice instead of the screen (the terminal is too small) that says what to do;
  // invalidates.
  std::string SmallTerminalNotice(int columns, int rows, int neededRows = kScreenRows);

  // Bytes that leave the terminal as it was before: attributes reset, cursor shown in its usual
  // shape and put at the start of the line below the given row (0-based). Invalidates.
  std::string Leave(int belowRow);

 private:
  std::string MoveTo(int row, int column);

  PainterOptions options_;
  bool valid_ = false;
  std::array<uint8_t, kScreenColumns * kScreenRows * 2> shown_{};
  std::array<bool, kScreenRows> forgotten_{};  // rows to draw whatever shown_ says
  int attr_ = -1;               // SGR in force on the terminal; -1 unknown
  int row_ = -1, column_ = -1;  // terminal cursor; -1 unknown
  int cursorVisible_ = -1;      // -1 unknown
  int cursorStyle_ = -1;        // DECSCUSR value sent last; -1 none
  int columns_ = 0, rows_ = 0;  // terminal size at the last PaintAtSize
  bool small_ = false;
};

// The size of the terminal on fd, columns then rows; 80x25 when it tells none.
std::pair<int, int> TerminalSizeOf(int fd);

}  // namespace pc
