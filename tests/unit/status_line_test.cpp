/*
 * Checks the two status rows at the bottom of the 80 by 25 text screen by drawing them and reading
 * back the simulated video memory. The base fixture sets known door fields and a window of rows 1
 * to 23; each test changes a field or dirties the rows, calls the draw, then compares exact
 * columns. Two parameterized fixtures reuse that setup for the line speed and the minutes left.
 * Further tests cover what a draw must leave as it was: cursor position, colour, window and cursor
 * shape. The last suite uses a different fixture, which also captures the bytes sent to the
 * caller.
 */
#include "door/control/status_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "console/console.h"
#include "door/core/door_info.h"
#include "platform/core/cpu.h"
#include "platform/core/memory.h"
#include "support/caller_window.h"
#include "support/fresh_door.h"
#include "support/sim_pc.h"

namespace {

using tbtest::SimPc;

// The simulated clock starts at 21:05:00; a start time of 21:00:00 gives five minutes on.
class StatusLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::FreshDoor();
    con::ConInit();
    // Rows 24 and 25 stay outside the window, so ordinary output and clears in it do not reach the
    // status rows.
    con::ConWindow(1, 1, 80, 23);
    door::gDoor.UserName = "John Q Public";
    door::gDoor.DoorName = "Tollbell";
    door::gDoor.SecurityLevel = 110;
    door::gDoor.BaudRate = 2400;
    door::gDoor.StartHour = 21;
    door::gDoor.StartMinute = 0;
    // Time left is this value less the minutes on: 50 - 5 gives the 45 that the tests expect.
    door::gDoor.MinutesLeft = 50;
  }

  // Columns and rows count from 1 as on the screen, while substr counts from 0, hence the column -
  // 1.
  std::string Text(int column, int row, int length) const {
    return pc_.RowText(row).substr(column - 1, length);
  }

  // Fills both status rows with '#' in attribute 0x1F, so that a redraw shows what it wrote.
  void FillStatusRows() {
    for (int row = 24; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        // Each cell takes two bytes, character then attribute, in rows of 80. Row 24 column 1
        // gives (23 * 80 + 0) * 2 = 3680, and row 25 column 80 gives 3998. Poking memory directly
        // leaves the console's cursor, window and colour alone.
        uint16_t offset = uint16_t(((row - 1) * 80 + column - 1) * 2);
        pc::PokeB(pc::kColorTextSegment, offset, '#');
        pc::PokeB(pc::kColorTextSegment, offset + 1, 0x1F);
      }
    }
  }

  static uint16_t BiosCursorShape() {
    // The word is stored low byte first: the end scan line, then the start line in the high byte.
    // Bytes 07 and 03 read back as 0x0307.
    return uint16_t(pc::PeekB(pc::kBiosSegment, pc::kBiosCursorShape + 1) << 8 |
                    pc::PeekB(pc::kBiosSegment, pc::kBiosCursorShape));
  }

  // Goes through the video BIOS, function 01h of interrupt 10h, with the start line in CH and the
  // end line in CL. The console unit is bypassed, so the status line gets no notice of the change.
  static void SetBiosCursorShape(uint16_t shape) {
    pc::Regs regs;
    regs.set_ah(0x01);
    regs.cx = shape;
    pc::Intr(0x10, regs);
  }

  // Constructed with the fixture and so before SetUp runs, which means the simulated machine
  // exists by the time the console is initialised.
  SimPc pc_;
};

TEST_F(StatusLineTest, CallerViewPutsEveryFieldAtItsColumn) {
  door::DrawStatusLine(true);

  EXPECT_EQ(Text(1, 24, 15), " John Q Public ");
  EXPECT_EQ(Text(36, 24, 8), "Tollbell");  // 40 - 8 div 2
  EXPECT_EQ(Text(66, 24, 15), "Time On  :   5 ");
  EXPECT_EQ(Text(1, 25, 20), " Security Level: 110");
  EXPECT_EQ(Text(33, 25, 15), "[HOME] For Help");
  EXPECT_EQ(Text(66, 25, 15), "Time Left : 45 ");
  EXPECT_EQ(pc_.RowText(24).find("Security"), std::string::npos);
}

TEST_F(StatusLineTest, FullDrawPaintsBothRowsBlackOnGrey) {
  // Without the '#' fill, cells that the draw skipped could already be blank and the test would
  // pass for the wrong reason.
  FillStatusRows();
  door::DrawStatusLine(true);

  for (int row = 24; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(pc_.AttrAt(column, row), 0x70) << column << "," << row;
      ASSERT_NE(pc_.CharAt(column, row), '#') << column << "," << row;
    }
  }
}

struct SpeedCase {
  int32_t baud;
  std::string text;
  // Expected start, 55 - length div 2: "(300)" has 5 characters, so 55 - 2 = 53, while 6 or 7
  // characters both give 52.
  int column;
};

class StatusLineSpeedTest : public StatusLineTest,
                            public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(StatusLineSpeedTest, SpeedTextIsCentredOnColumn55) {
  const SpeedCase& c = GetParam();
  door::gDoor.BaudRate = c.baud;
  door::DrawStatusLine(true);

  EXPECT_EQ(Text(c.column, 25, int(c.text.size())), c.text);
  // The blanks on either side prove that the text is neither longer nor shifted.
  EXPECT_EQ(pc_.CharAt(c.column - 1, 25), ' ');
  EXPECT_EQ(pc_.CharAt(c.column + int(c.text.size()), 25), ' ');
}

INSTANTIATE_TEST_SUITE_P(Speeds, StatusLineSpeedTest,
                         ::testing::Values(SpeedCase{0, "(LOCAL)", 52},
                                           SpeedCase{2400, "(2400)", 52},
                                           SpeedCase{300, "(300)", 53},
                                           SpeedCase{19200, "(19200)", 52}),
                         [](const auto& info) { return "Baud" + std::to_string(info.param.baud); });

TEST_F(StatusLineTest, DoorNameOfTenCharactersStartsAtColumn35) {
  door::gDoor.DoorName = "ABCDEFGHIJ";
  door::DrawStatusLine(true);
  // 40 - 10 div 2 = 35, so column 34 must still be blank.
  EXPECT_EQ(Text(34, 24, 12), " ABCDEFGHIJ ");
}

TEST_F(StatusLineTest, RedrawWithoutClearingWritesOnlyTheTexts) {
  door::gDoor.DoorName = "";
  FillStatusRows();
  door::DrawStatusLine(false);

  // An empty name writes nothing: the middle of row 24 keeps what it held.
  EXPECT_EQ(Text(20, 24, 40), std::string(40, '#'));
  EXPECT_EQ(pc_.AttrAt(40, 24), 0x1F);
  // The texts themselves are written in 0x70 over the old cells.
  EXPECT_EQ(Text(1, 24, 16), "#John Q Public #");
  EXPECT_EQ(pc_.AttrAt(2, 24), 0x70);
  EXPECT_EQ(Text(32, 25, 17), "#[HOME] For Help#");
}

struct TimeCase {
  // Five minutes are already used, so 2 gives -3 and -95 gives -100.
  int16_t minutesLeft;
  std::string timeLeft;  // from column 66 of row 25
};

class StatusLineTimeTest : public StatusLineTest,
                           public ::testing::WithParamInterface<TimeCase> {};

// Two-digit values are padded to three columns and leave column 80 blank. Four characters, as in
// -100 or 1000, start right after the colon and fill columns 77 to 80.
TEST_P(StatusLineTimeTest, TimeLeftIsRightAlignedInThreeColumnsOrMore) {
  door::gDoor.MinutesLeft = GetParam().minutesLeft;
  door::DrawStatusLine(true);

  EXPECT_EQ(Text(66, 24, 14), "Time On  :   5");
  EXPECT_EQ(Text(66, 25, int(GetParam().timeLeft.size())), GetParam().timeLeft);
  // Nothing scrolled, even when the text reaches the last cell of row 25.
  EXPECT_EQ(Text(2, 24, 13), "John Q Public");
  EXPECT_EQ(Text(2, 25, 18), "Security Level: 11");
}

INSTANTIATE_TEST_SUITE_P(Times, StatusLineTimeTest,
                         ::testing::Values(TimeCase{50, "Time Left : 45 "},
                                           TimeCase{2, "Time Left : -3 "},
                                           TimeCase{-95, "Time Left :-100"},
                                           TimeCase{1005, "Time Left :1000"}),
                         [](const auto& info) {
                           int16_t left = info.param.minutesLeft;
                           // Test names may hold no minus sign, so -95 becomes "Minus95".
                           return (left < 0 ? "Minus" : "") + std::to_string(left < 0 ? -left : left);
                         });

TEST_F(StatusLineTest, ThousandMinutesLeftTakeColumns77To80) {
  door::gDoor.MinutesLeft = 1005;
  door::DrawStatusLine(true);
  EXPECT_EQ(Text(76, 25, 5), ":1000");
}

TEST_F(StatusLineTest, MinutesOnCountsWholeMinutesSinceTheStartTime) {
  door::gDoor.StartHour = 20;
  door::gDoor.StartMinute = 52;
  door::gDoor.StartSecond = 1;  // 12 min 59 s before 21:05:00
  door::DrawStatusLine(true);
  EXPECT_EQ(Text(66, 24, 14), "Time On  :  12");
}

TEST_F(StatusLineTest, HelpViewShowsTheFunctionKeys) {
  // This flag selects the view at draw time, so it has to be set before the call.
  door::gStatusLine.StatusHelpShown = true;
  FillStatusRows();
  door::DrawStatusLine(true);

  EXPECT_EQ(Text(1, 24, 21), " [F6] Take 5 Minutes ");
  EXPECT_EQ(Text(30, 24, 21), "[ALT]+[D] Drop To DOS");
  EXPECT_EQ(Text(65, 24, 16), "[F9] Quit Door  ");
  EXPECT_EQ(Text(1, 25, 21), " [F7] Give 5 Minutes ");
  EXPECT_EQ(Text(30, 25, 16), "[F10] Chat Mode ");
  EXPECT_EQ(pc_.RowText(24).find("John"), std::string::npos);
  EXPECT_EQ(pc_.RowText(25).find("Time Left"), std::string::npos);
}

TEST_F(StatusLineTest, CursorWindowAndColourComeBack) {
  // The position and colour differ from the defaults, so a draw that merely reset them would fail.
  con::ConGotoXY(10, 5);
  con::ConSetAttr(0x1E);
  door::DrawStatusLine(true);

  EXPECT_EQ(con::ConWhereX(), 10);
  EXPECT_EQ(con::ConWhereY(), 5);
  EXPECT_EQ(con::ConGetAttr(), 0x1E);
  EXPECT_EQ(con::gConsole.winY1, 1);
  EXPECT_EQ(con::gConsole.winY2, 23);

  // A real write shows that the restored state is in effect, beyond what the getters report.
  con::ConWriteStr("A");
  EXPECT_EQ(pc_.CharAt(10, 5), 'A');
  EXPECT_EQ(pc_.AttrAt(10, 5), 0x1E);
}

TEST_F(StatusLineTest, CursorShapeIsReadOnceAndPutBackEveryTime) {
  SetBiosCursorShape(0x0307);
  door::DrawStatusLine(true);
  // The first draw takes the shape from the BIOS and keeps it here; later draws put back this
  // copy.
  EXPECT_EQ(door::gStatusLine.SavedCursorShape, 0x0307);
  EXPECT_EQ(BiosCursorShape(), 0x0307);

  // A shape set behind the status line's back is not read again.
  SetBiosCursorShape(0x0007);
  door::DrawStatusLine(false);
  EXPECT_EQ(BiosCursorShape(), 0x0307);
  door::DrawStatusLine(false);
  EXPECT_EQ(BiosCursorShape(), 0x0307);
}

TEST_F(StatusLineTest, HideCursorSwitchesTheCursorOff) {
  SetBiosCursorShape(0x0307);
  door::HideCursor();
  // Bit 5 of the start line byte, 0x20 in the high half, turns the cursor off.
  EXPECT_EQ(BiosCursorShape(), 0x2000);
  door::ShowCursor();
  EXPECT_EQ(BiosCursorShape(), 0x0307);
}

// The clear goes to both sides, the window is cleared in the current colour, and the status
// line is redrawn over what was there (not cleared first).
struct ClearCase {
  bool ansi;
  const char* sent;
};
// GoogleTest finds this by argument-dependent lookup and prints it for a failing case in place of
// the struct's raw bytes.
void PrintTo(const ClearCase& c, std::ostream* os) { *os << (c.ansi ? "ANSI" : "no ANSI"); }

class TermClearScreenTest : public tbtest::CallerWindowTest,
                            public ::testing::WithParamInterface<ClearCase> {};

TEST_P(TermClearScreenTest, ClearsTheWindowAndRedrawsTheStatusLine) {
  door::gDoor.AnsiEnabled = GetParam().ansi;
  con::ConGotoXY(1, 1);
  con::ConWriteStr("top line");
  con::ConGotoXY(70, 23);
  con::ConWriteStr("bottom");
  // Row 24 can only be written with the window opened to 25 rows. It is narrowed again before the
  // clear, which would otherwise wipe the 'Z' too.
  con::ConWindow(1, 1, 80, 25);
  con::ConGotoXY(1, 24);
  con::ConWrite('Z');  // a cell the status line's text does not cover
  con::ConWindow(1, 1, 80, 23);
  con::ConSetAttr(0x1E);

  door::TermClearScreen();

  EXPECT_EQ(Sent(), GetParam().sent);
  // The whole window must take the current colour 0x1E, including the cells that held text in
  // another attribute.
  for (int row = 1; row <= 23; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(pc.CharAt(column, row), ' ') << column << "," << row;
      ASSERT_EQ(pc.AttrAt(column, row), 0x1E) << column << "," << row;
    }
  }
  EXPECT_EQ(pc.CursorColumn(), 1);
  EXPECT_EQ(pc.CursorRow(), 1);
  EXPECT_EQ(pc.CharAt(1, 24), 'Z');
  EXPECT_EQ(pc.RowText(25).substr(32, 15), "[HOME] For Help");
  EXPECT_EQ(pc.AttrAt(33, 25), 0x70);
}

INSTANTIATE_TEST_SUITE_P(AnsiOnOff, TermClearScreenTest,
                         ::testing::Values(ClearCase{true, "\x1b[2J\x1b[H"}, ClearCase{false, "\x0c"}));

}  // namespace
