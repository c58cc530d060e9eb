/*
 * Compares the exact terminal output of a painter with what an 80x25 screen of character and
 * attribute bytes calls for. A test fills a Screen, passes a view of it to the painter and checks
 * the returned string for escape sequences. The painter keeps what it sent last, so after a first
 * full paint the next call returns only the difference. Leaving, a size notice or a new size ends
 * that, and the next paint clears and redraws everything.
 */
#include "platform/host/console/screen_painter.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

class Screen {
 public:
  Screen() {
    for (int i = 0; i < 2000; ++i) {
      cells_[i * 2] = ' ';
      cells_[i * 2 + 1] = 0x07;
    }
  }
  // Cells lie row by row, character before attribute: column 4, row 2 is cell 164, bytes 328 and
  // 329. Column and row count from zero and are not checked, so keep them below 80 and 25.
  void Put(int column, int row, uint8_t ch, uint8_t attr) {
    cells_[(row * 80 + column) * 2] = ch;
    cells_[(row * 80 + column) * 2 + 1] = attr;
  }
  // The view is given the address of cells_, so the Screen has to stay alive while a view is in
  // use.
  pc::ScreenView View(int column = 0, int row = 0, uint8_t start = 6, uint8_t end = 7) const {
    return pc::ScreenView{cells_.data(), column, row, start, end};
  }

 private:
  std::array<uint8_t, 4000> cells_{};
};

size_t Count(const std::string& s, const std::string& part) {
  size_t n = 0;
  for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

// PC attributes number blue 1 and red 4, the terminal the other way round. In 0x1E the low digit E
// is bright yellow, 93 or bold 33, and the high digit 1 is blue, 44. Bit 7 adds the 5 for blinking
// and does not count as background: 0xF0 keeps background 7, code 47.
TEST(ScreenPainter, SgrForPcAttributes) {
  struct Case {
    uint8_t attr;
    bool bold;
    const char* sgr;
  } cases[] = {
      {0x07, false, "\x1b[0;37;40m"},    // light grey on black
      {0x1E, false, "\x1b[0;93;44m"},    // yellow on blue
      {0x1E, true, "\x1b[0;1;33;44m"},   // the same where bright needs bold
      {0x4F, false, "\x1b[0;97;41m"},    // white on red
      {0x8C, false, "\x1b[0;91;40;5m"},  // blinking light red
      {0x36, false, "\x1b[0;33;46m"},    // brown on cyan
      {0x71, false, "\x1b[0;34;47m"},    // blue on light grey
      {0xF0, false, "\x1b[0;30;47;5m"},  // background 7 with the blink bit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc::SgrForAttribute(c.attr, c.bold), c.sgr) << std::hex << int(c.attr);
  }
}

TEST(ScreenPainter, FirstPaintClearsAndDrawsEveryCell) {
  Screen screen;
  screen.Put(0, 0, 0xC9, 0x1E);
  screen.Put(79, 24, 0xBC, 0x1E);
  pc::ScreenPainter painter;
  std::string out = painter.Paint(screen.View());
  // Searching backwards from position 0 tests for a prefix. The colour reset precedes the clear
  // because many terminals fill a cleared screen with the current background.
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_NE(out.find("\x1b[0;93;44m\xe2\x95\x94"), std::string::npos);  // ╔ in yellow on blue
  EXPECT_NE(out.find("\x1b[0;93;44m\xe2\x95\x9d"), std::string::npos);  // ╝
  // The 2000 cells less the two box corners; the control sequences sent here contain no space.
  EXPECT_EQ(Count(out, " "), 1998u);
}

TEST(ScreenPainter, LaterPaintsSendOnlyChangedCells) {
  Screen screen;
  pc::ScreenPainter painter;
  painter.Paint(screen.View());
  EXPECT_EQ(painter.Paint(screen.View()), "");

  screen.Put(4, 2, 'X', 0x07);
  screen.Put(5, 2, 0x01, 0x0C);
  std::string out = painter.Paint(screen.View());
  // Column 4, row 2 becomes 3;5. The X needs no colour sequence, as 0x07 is still in force, and
  // the next cell needs no move, as printing X has already advanced the cursor.
  EXPECT_EQ(out, "\x1b[?25l\x1b[3;5HX\x1b[0;91;40m\xe2\x98\xba\x1b[1;1H\x1b[?25h");
}

TEST(ScreenPainter, CodeZeroIsABlank) {
  Screen screen;
  pc::ScreenPainter painter;
  painter.Paint(screen.View());
  // 0x00 looks like the space it replaces, yet the cell is sent, because its byte differs.
  screen.Put(10, 10, 0x00, 0x07);
  std::string out = painter.Paint(screen.View());
  EXPECT_NE(out.find("\x1b[11;11H "), std::string::npos);
  EXPECT_EQ(out.find('\0'), std::string::npos);
}

TEST(ScreenPainter, CursorFollowsPositionAndHidesWithBit5) {
  Screen screen;
  pc::ScreenPainter painter;
  painter.Paint(screen.View());
  EXPECT_EQ(painter.Paint(screen.View(9, 3)), "\x1b[4;10H");
  // Bit 5 of the start line turns the cursor off; the position is unchanged, so nothing else is
  // sent.
  EXPECT_EQ(painter.Paint(screen.View(9, 3, 0x20, 0x07)), "\x1b[?25l");
  EXPECT_EQ(painter.Paint(screen.View(9, 3, 0x06, 0x07)), "\x1b[?25h");
}

TEST(ScreenPainter, CursorShapeWhereTheTerminalTakesIt) {
  Screen screen;
  pc::ScreenPainter painter(pc::PainterOptions{false, true});
  std::string first = painter.Paint(screen.View(0, 0, 6, 7));
  EXPECT_NE(first.find("\x1b[3 q"), std::string::npos);           // underline
  EXPECT_EQ(painter.Paint(screen.View(0, 0, 0, 7)), "\x1b[1 q");  // block
  EXPECT_NE(painter.Leave(24).find("\x1b[0 q"), std::string::npos);
}

TEST(ScreenPainter, LeavePutsTheCursorBelowTheGivenRowAndInvalidates) {
  Screen screen;
  pc::ScreenPainter painter;
  painter.Paint(screen.View());
  // Row 11 counts from zero, so the cursor goes to 12;1 and the line end takes it one row down.
  EXPECT_EQ(painter.Leave(11), "\x1b[0m\x1b[?25h\x1b[12;1H\r\n");
  EXPECT_NE(painter.Paint(screen.View()).find("\x1b[2J"), std::string::npos);
}

TEST(ScreenPainter, SmallTerminalNoticeThenFullRedraw) {
  Screen screen;
  pc::ScreenPainter painter;
  painter.Paint(screen.View());
  std::string notice = painter.SmallTerminalNotice(60, 20);
  EXPECT_NE(notice.find("80x25"), std::string::npos);
  EXPECT_NE(notice.find("60x20"), std::string::npos);
  EXPECT_NE(notice.find("Resize it to at least 80 columns and 25 rows"), std::string::npos);
  EXPECT_NE(notice.find("F9 still ends it"), std::string::npos);
  EXPECT_EQ(notice.find('\n'), std::string::npos);  // no line feed that could scroll
  EXPECT_NE(painter.Paint(screen.View()).find("\x1b[2J"), std::string::npos);
}

TEST(ScreenPainter, PaintAtSizeShowsTheNoticeOncePerSizeAndTheScreenWhenItFits) {
  Screen screen;
  screen.Put(0, 0, 'A', 0x07);
  pc::ScreenPainter painter;
  EXPECT_NE(painter.PaintAtSize(screen.View(), 80, 25).find('A'), std::string::npos);
  EXPECT_FALSE(painter.ShowsNotice());

  std::string notice = painter.PaintAtSize(screen.View(), 80, 24);
  EXPECT_NE(notice.find("80x24"), std::string::npos);
  EXPECT_TRUE(painter.ShowsNotice());
  EXPECT_EQ(painter.PaintAtSize(screen.View(), 80, 24), "");  // said once for this size
  EXPECT_NE(painter.PaintAtSize(screen.View(), 70, 24).find("70x24"), std::string::npos);

  std::string again = painter.PaintAtSize(screen.View(), 100, 30);  // big enough: all of it
  EXPECT_FALSE(painter.ShowsNotice());
  EXPECT_NE(again.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(again.find('A'), std::string::npos);
  // A new size that still fits redraws everything, as the terminal may have moved its content.
  EXPECT_NE(painter.PaintAtSize(screen.View(), 120, 40).find("\x1b[2J"), std::string::npos);
  // Only the first paint at a new size clears; repeating the size goes back to differences.
  EXPECT_EQ(painter.PaintAtSize(screen.View(), 120, 40).find("\x1b[2J"), std::string::npos);
}

}  // namespace

// A viewer may take a terminal of 24 rows: the first 24 rows of what it gives are drawn, the
// 25th never, and a cursor below them is hidden; fewer rows still get the notice naming 24.
TEST(ScreenPainter, FewerRowsShowTheFirstOnes) {
  Screen screen;
  screen.Put(0, 23, 'S', 0x70);
  screen.Put(0, 24, 'Z', 0x70);
  pc::ScreenPainter painter;
  // The last argument is the number of rows wanted; without it 80x24 gets the notice, as the test
  // above shows.
  std::string shown = painter.PaintAtSize(screen.View(5, 3), 80, 24, 24);
  EXPECT_FALSE(painter.ShowsNotice());
  EXPECT_NE(shown.find("\x1b[24;1H"), std::string::npos);
  EXPECT_NE(shown.find('S'), std::string::npos);
  EXPECT_EQ(shown.find('Z'), std::string::npos);
  EXPECT_EQ(shown.find("\x1b[25;"), std::string::npos);
  EXPECT_NE(shown.find("\x1b[4;6H"), std::string::npos);  // the cursor

  // Row 24 counts from zero, so this cursor is on the 25th row, just below what is drawn.
  std::string below = painter.PaintAtSize(screen.View(0, 24), 80, 24, 24);
  EXPECT_EQ(below.find("\x1b[25;"), std::string::npos);
  EXPECT_NE(below.find("\x1b[?25l"), std::string::npos);  // no cursor to show

  std::string notice = painter.PaintAtSize(screen.View(), 80, 23, 24);
  EXPECT_TRUE(painter.ShowsNotice());
  EXPECT_NE(notice.find("80x24 needed"), std::string::npos);
  EXPECT_NE(notice.find("at least 80 columns and 24 rows"), std::string::npos);
}

// A row someone else wrote over is drawn again by the next paint, and only that row.
TEST(ScreenPainter, AForgottenRowIsDrawnAgain) {
  Screen screen;
  screen.Put(0, 24, 'N', 0x07);
  screen.Put(0, 3, 'M', 0x07);
  pc::ScreenPainter painter;
  painter.Paint(screen.View());
  EXPECT_EQ(painter.Paint(screen.View()), "");
  painter.ForgetRow(24);
  std::string again = painter.Paint(screen.View());
  EXPECT_NE(again.find("\x1b[25;1H"), std::string::npos);
  EXPECT_NE(again.find('N'), std::string::npos);
  EXPECT_EQ(again.find('M'), std::string::npos);
  EXPECT_EQ(painter.Paint(screen.View()), "");
}
