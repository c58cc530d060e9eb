/*
 * Keeps a model of what the terminal shows and returns only the bytes needed to bring it in line
 * with a new view. PaintAtSize picks between the small-terminal notice and Paint, which compares
 * cells with shown_ and updates the tracked cursor, colour and visibility as it emits. The bytes
 * must reach the terminal complete and in order, because later output is worked out from that
 * state. Invalidate discards the cell model, and ForgetRow a single row of it.
 */
#include "platform/host/console/screen_painter.h"

#include <sys/ioctl.h>

#include <algorithm>

#include "platform/host/codepage/cp437.h"

namespace pc {
namespace {

// PC colour numbers (blue = 1, red = 4) to ANSI ones (red = 1, blue = 4).
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

const std::string& Glyph(uint8_t code) {
  // Built on the first call and kept, so the returned references stay good.
  static const std::array<std::string, 256> glyphs = [] {
    std::array<std::string, 256> g;
    for (int c = 0; c < 256; ++c) g[c] = EncodeUtf8(Cp437ToUnicode(static_cast<uint8_t>(c)));
    g[0] = " ";  // the PC shows code 0 as a blank
    return g;
  }();
  return glyphs[code];
}

}  // namespace

std::string SgrForAttribute(uint8_t attr, bool brightByBold) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  // The leading 0 clears bold and blink left by the previous attribute. For example, 0x1E
  // (foreground 14, background 1) gives "0;93;44", or "0;1;33;44" with brightByBold.
  std::string s = "\x1b[0;";
  if (fg >= 8) {
    s += brightByBold ? "1;3" : "9";
  } else {
    s += "3";
  }
  s += std::to_string(kAnsiOfPc[fg & 7]);
  s += ";4" + std::to_string(kAnsiOfPc[bg]);
  if (attr & 0x80) s += ";5";
  s += "m";
  return s;
}

std::string ScreenPainter::MoveTo(int row, int column) {
  row_ = row;
  column_ = column;
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

void ScreenPainter::ForgetRow(int row) {
  if (row >= 0 && row < kScreenRows) forgotten_[size_t(row)] = true;
  // Whoever wrote the row also moved the cursor and may have changed colours, so both become
  // unknown even when the row is out of range.
  row_ = column_ = -1;
  attr_ = -1;
}

std::string ScreenPainter::Paint(const ScreenView& view, int rowsShown) {
  std::string out;
  bool full = !valid_;
  if (full) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    attr_ = -1;
    row_ = column_ = -1;
  }
  bool drew = false;
  rowsShown = std::clamp(rowsShown, 1, kScreenRows);
  for (int row = 0; row < rowsShown; ++row) {
    bool forgotten = forgotten_[size_t(row)];
    forgotten_[size_t(row)] = false;
    for (int column = 0; column < kScreenColumns; ++column) {
      // Each cell is a character byte followed by its attribute: row 1, column 2 starts at (80 +
      // 2) * 2 = 164.
      int at = (row * kScreenColumns + column) * 2;
      uint8_t ch = view.cells[at];
      uint8_t attr = view.cells[at + 1];
      if (!full && !forgotten && shown_[at] == ch && shown_[at + 1] == attr) continue;
      if (!drew && cursorVisible_ != 0) {
        out += "\x1b[?25l";  // no cursor flying over the screen while it is drawn
        cursorVisible_ = 0;
      }
      drew = true;
      // Writing a glyph advances the cursor, so neighbouring changed cells in a row share one
      // move.
      if (row_ != row || column_ != column) out += MoveTo(row, column);
      if (attr_ != attr) {
        out += SgrForAttribute(attr, options_.brightByBold);
        attr_ = attr;
      }
      out += Glyph(ch);
      shown_[at] = ch;
      shown_[at + 1] = attr;
      // After the last column the terminal's cursor waits to wrap; place it anew.
      if (++column_ >= kScreenColumns) row_ = column_ = -1;
    }
  }
  valid_ = true;

  bool inside = view.cursorRow >= 0 && view.cursorRow < rowsShown && view.cursorColumn >= 0 &&
                view.cursorColumn < kScreenColumns;
  // Bit 0x20 of the start line hides the cursor, as on PC video hardware.
  bool visible = inside && (view.cursorStart & 0x20) == 0;
  if (inside && (row_ != view.cursorRow || column_ != view.cursorColumn)) {
    out += MoveTo(view.cursorRow, view.cursorColumn);
  }
  if (visible && options_.cursorShape) {
    // A tall cursor is a block, a line or two at the bottom an underline; both blink on a PC.
    int start = view.cursorStart & 0x1F, end = view.cursorEnd & 0x1F;
    int style = end - start >= 2 ? 1 : 3;
    if (style != cursorStyle_) {
      out += "\x1b[" + std::to_string(style) + " q";
      cursorStyle_ = style;
    }
  }
  // An unknown state (-1) matches neither value, so the first Paint always states the visibility.
  if ((visible ? 1 : 0) != cursorVisible_) {
    out += visible ? "\x1b[?25h" : "\x1b[?25l";
    cursorVisible_ = visible ? 1 : 0;
  }
  return out;
}

std::string ScreenPainter::SmallTerminalNotice(int columns, int rows, int neededRows) {
  // The notice replaced the screen, so the next Paint must clear it and draw afresh.
  valid_ = false;
  cursorVisible_ = 0;
  // Each line placed by its own cursor move: a line feed could scroll a terminal this small.
  std::string needed = std::to_string(neededRows);
  return "\x1b[0m\x1b[?25l\x1b[H\x1b[2JTerminal too small: 80x" + needed +
         " needed, this one is " + std::to_string(columns) + "x" + std::to_string(rows) +
         ".\x1b[2;1HResize it to at least 80 columns and " + needed + " rows to see the door."
         "\x1b[3;1HThe door goes on meanwhile, and F9 still ends it.";
}

std::string ScreenPainter::Leave(int belowRow) {
  std::string out = "\x1b[0m";
  // The shape is reset only if Paint ever sent one, sparing terminals without DECSCUSR.
  if (cursorStyle_ >= 0) out += "\x1b[0 q";
  out += "\x1b[?25h";
  if (belowRow >= 0) out += "\x1b[" + std::to_string(belowRow + 1) + ";1H";
  out += "\r\n";
  valid_ = false;
  attr_ = -1;
  row_ = column_ = -1;
  cursorVisible_ = 1;
  cursorStyle_ = -1;
  return out;
}

std::string ScreenPainter::PaintAtSize(const ScreenView& view, int columns, int rows,
                                       int fewestRows) {
  bool changed = columns != columns_ || rows != rows_;
  columns_ = columns;
  rows_ = rows;
  if (changed) Invalidate();
  fewestRows = std::min(fewestRows, kScreenRows);
  if (columns < kScreenColumns || rows < fewestRows) {
    // The notice is repeated only on entering the small state or on a new size; otherwise the
    // empty string leaves it standing.
    bool again = !small_ || changed;
    small_ = true;
    return again ? SmallTerminalNotice(columns, rows, fewestRows) : std::string();
  }
  small_ = false;
  return Paint(view, std::min(rows, kScreenRows));
}

std::pair<int, int> TerminalSizeOf(int fd) {
  winsize size{};
  // Some terminals answer with a size of zero, which is treated like no answer.
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0)
    return {size.ws_col, size.ws_row};
  return {kScreenColumns, kScreenRows};
}

}  // namespace pc
