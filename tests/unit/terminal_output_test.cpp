// Terminal output on both sides: the local screen (cells, cursor, console attribute) and the
// bytes the caller receives over the scripted serial line.
#include "door/comm/terminal_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "door/comm/ansi_interpreter.h"
#include "door/comm/serial_driver.h"
#include "door/core/door_info.h"
#include "platform/core/memory.h"
#include "platform/core/port_log.h"
#include "platform/devices/ports.h"
#include "support/caller_window.h"

namespace {

using TerminalOutputTest = tbtest::CallerWindowTest;

// --- Colour sequences ---

struct SgrCase {
  uint16_t attr;
  const char* sequence;
};
void PrintTo(const SgrCase& c, std::ostream* os) { *os << "attr " << c.attr; }

class SgrSequenceTest : public ::testing::TestWithParam<SgrCase> {};

TEST_P(SgrSequenceTest, BuildsResetBlinkBrightForegroundBackground) {
  EXPECT_EQ(door::SgrSequence(GetParam().attr), GetParam().sequence);
}

INSTANTIATE_TEST_SUITE_P(Attributes, SgrSequenceTest,
                         ::testing::Values(SgrCase{0x07, "\x1b[0;37;40m"},
                                           SgrCase{0x1E, "\x1b[0;1;33;44m"},
                                           SgrCase{0x8C, "\x1b[0;5;1;31;40m"},
                                           SgrCase{0x70, "\x1b[0;30;47m"},
                                           SgrCase{0x63, "\x1b[0;36;43m"},
                                           SgrCase{0xFF, "\x1b[0;5;1;37;47m"},
                                           SgrCase{0x0107, "\x1b[0;37;40m"}));  // high byte ignored

TEST_F(TerminalOutputTest, EverySgrSequenceRendersToExactlyItsAttribute) {
  for (int attr = 0; attr < 256; ++attr) {
    con::ConSetAttr(attr == 0x5A ? 0xA5 : 0x5A);  // never already the wanted value
    std::string seq = door::SgrSequence(static_cast<uint16_t>(attr));
    EXPECT_GE(seq.size(), 10u);
    EXPECT_LE(seq.size(), 14u);
    door::AnsiWrite(seq);
    EXPECT_EQ(con::ConGetAttr(), attr) << seq.substr(1);
  }
}

// --- TermSetColor, LocalSetColor, TermForeground, TermBackground ---

TEST_F(TerminalOutputTest, LocalModeSetColorChangesTheConsoleAndSendsNothing) {
  door::gDoor.BaudRate = 0;
  EXPECT_EQ(UartAccesses([] { door::TermSetColor(14, 1); }), 0u);
  EXPECT_EQ(con::ConGetAttr(), 0x1E);
  EXPECT_EQ(Sent(), "");
}

TEST_F(TerminalOutputTest, SetColorWithBlinkingBackgroundSendsItsSequence) {
  door::TermSetColor(15, 12);
  EXPECT_EQ(door::TermBackground(), 12);
  EXPECT_EQ(door::TermForeground(), 15);
  EXPECT_EQ(con::ConGetAttr(), 0xCF);
  EXPECT_EQ(Sent(), "\x1b[0;5;1;37;41m");
}

// With a sequence left open by the text before, the colour's bytes go on it on both sides:
// the local screen shows what a terminal would make of them.
TEST_F(TerminalOutputTest, SetColorAfterAnOpenSequenceRendersItsBytesAsTheyCome) {
  con::ConSetAttr(0x07);
  door::TermWrite("\x1b[1");
  door::TermSetColor(14, 1);
  EXPECT_EQ(Sent(), "\x1b[1\x1b[0;1;33;44m");
  // The ESC ends the open sequence; "[0;1;33;44m" is then plain text.
  EXPECT_EQ(pc.RowText(1).substr(0, 11), "[0;1;33;44m");
  EXPECT_EQ(con::ConGetAttr(), 0x07);
  EXPECT_EQ(door::gAnsi.Mode, door::AnsiMode::Ground);
}

TEST_F(TerminalOutputTest, LocalSetColorIgnoresAnsiAndTheCaller) {
  door::gDoor.AnsiEnabled = false;
  door::LocalSetColor(14, 1);
  EXPECT_EQ(con::ConGetAttr(), 0x1E);
  EXPECT_EQ(Sent(), "");
}

// --- Without ANSI ---

TEST_F(TerminalOutputTest, WithoutAnsiColourAndCursorMovesDoNothingOnEitherSide) {
  door::gDoor.AnsiEnabled = false;
  con::ConGotoXY(5, 3);
  std::vector<uint8_t> before = Screen();
  door::TermSetColor(14, 1);
  door::TermGotoXY(10, 5);
  EXPECT_EQ(con::ConGetAttr(), 0x07);
  EXPECT_EQ(pc.CursorColumn(), 5);
  EXPECT_EQ(pc.CursorRow(), 3);
  EXPECT_EQ(Screen(), before);
  EXPECT_EQ(Sent(), "");
}

TEST_F(TerminalOutputTest, WithoutAnsiALineIsTheTextAndCrLfOnly) {
  door::gDoor.AnsiEnabled = false;
  door::TermWriteLn("Hi");
  EXPECT_EQ(Sent(), "Hi\r\n");
  EXPECT_EQ(pc.CharAt(1, 1), 'H');
  EXPECT_EQ(pc.CharAt(2, 1), 'i');
  EXPECT_EQ(pc.CursorColumn(), 1);
  EXPECT_EQ(pc.CursorRow(), 2);
  EXPECT_EQ(con::ConGetAttr(), 0x07);
}


// --- Lines ---

TEST_F(TerminalOutputTest, EmptyLineEndsInGreyAndRestoresTheColour) {
  con::ConSetAttr(0x0E);
  door::TermWriteLn("");
  EXPECT_EQ(Sent(), "\x1b[0;37;40m\r\n\x1b[0;1;33;40m");
  EXPECT_EQ(con::ConGetAttr(), 0x0E);
  EXPECT_EQ(pc.CursorColumn(), 1);
  EXPECT_EQ(pc.CursorRow(), 2);
}

TEST_F(TerminalOutputTest, LineRestoresTheColourItsTextSet) {
  con::ConSetAttr(0x1F);
  const std::string text = "x\x1b[0;1;32;40m";
  door::TermWriteLn(text);
  EXPECT_EQ(Sent(), text + "\x1b[0;37;40m\r\n\x1b[0;1;32;40m");
  EXPECT_EQ(con::ConGetAttr(), 0x0A);
  EXPECT_EQ(pc.CharAt(1, 1), 'x');
  EXPECT_EQ(pc.AttrAt(1, 1), 0x1F);
}

TEST_F(TerminalOutputTest, LineEndAtTheBottomScrollsInGreyOnBlack) {
  con::ConGotoXY(1, 23);
  con::ConSetAttr(0x4F);
  door::TermWriteLn("red");
  // The scroll that the line end causes brings in a row in grey on black, not in red.
  EXPECT_EQ(pc.CharAt(1, 22), 'r');
  EXPECT_EQ(pc.AttrAt(1, 22), 0x4F);
  for (int column = 1; column <= 80; ++column) ASSERT_EQ(pc.AttrAt(column, 23), 0x07) << column;
  EXPECT_EQ(con::ConGetAttr(), 0x4F);
  EXPECT_EQ(Sent(), "red\x1b[0;37;40m\r\n\x1b[0;1;37;41m");
}

// --- Cursor ---

struct GotoCase {
  int16_t col, row;
  const char* sent;
  int localColumn, localRow;  // where the local cursor is afterwards
};
void PrintTo(const GotoCase& c, std::ostream* os) { *os << "column " << c.col << " row " << c.row; }

class TermGotoXYTest : public TerminalOutputTest,
                       public ::testing::WithParamInterface<GotoCase> {};

TEST_P(TermGotoXYTest, SendsRowThenColumnAndMovesTheLocalCursorInsideTheWindow) {
  const GotoCase& c = GetParam();
  con::ConGotoXY(5, 3);
  door::TermGotoXY(c.col, c.row);
  EXPECT_EQ(Sent(), c.sent);
  EXPECT_EQ(pc.CursorColumn(), c.localColumn);
  EXPECT_EQ(pc.CursorRow(), c.localRow);
}

INSTANTIATE_TEST_SUITE_P(Positions, TermGotoXYTest,
                         ::testing::Values(GotoCase{80, 24, "\x1b[24;80H", 5, 3},  // below the window
                                           GotoCase{10, 5, "\x1b[5;10H", 10, 5},
                                           GotoCase{1, 2, "\x1b[2;1H", 1, 2},
                                           GotoCase{80, 23, "\x1b[23;80H", 80, 23}));

// A position goes to the local screen as the interpreter would take its text, wherever the
// numbers lie and whatever sequence is open: the same cells, cursor, attribute and video BIOS
// calls as TermWrite of the very bytes sent.
TEST_F(TerminalOutputTest, GotoActsLocallyAsItsOwnTextThroughTheInterpreter) {
  struct Position {
    int16_t col, row;
    const char* before;  // text written first, which may leave a sequence open
  };
  const Position positions[] = {{10, 5, ""},     {80, 23, ""},      {81, 5, ""},     {0, 5, ""},
                                {5, 0, ""},      {0, 0, ""},        {300, 5, ""},    {266, 261, ""},
                                {-1, 5, ""},     {5, -1, ""},       {-300, -2, ""},  {32767, 3, ""},
                                {10, 5, "\x1b"}, {10, 5, "\x1b[1"}, {10, 5, "\x1b["}};
  auto render = [this](const Position& at, bool asText) {
    SetUp();
    door::gAnsi = door::AnsiState{};
    con::ConGotoXY(7, 3);
    door::TermWrite(at.before);
    pc::SetCallLogging(true);
    pc::ClearCallLog();
    const std::size_t sentBefore = Sent().size();
    if (asText) {
      std::string text = "\x1b[" + std::to_string(at.row) + ";" + std::to_string(at.col) + "H";
      door::TermWrite(text);
    } else {
      door::TermGotoXY(at.col, at.row);
    }
    std::string calls;
    for (const pc::ServiceCall& call : pc::CallLog()) {
      calls += std::to_string(call.interrupt) + ":" + std::to_string(call.ax) + " ";
    }
    pc::SetCallLogging(false);
    std::vector<uint8_t> cells = Screen();
    return std::string(cells.begin(), cells.end()) + "|" + calls + "|" +
           std::to_string(pc.CursorColumn()) + "," + std::to_string(pc.CursorRow()) + "," +
           std::to_string(con::ConGetAttr()) + "," +
           std::to_string(static_cast<int>(door::gAnsi.Mode)) + "|" + Sent().substr(sentBefore);
  };
  for (const Position& at : positions) {
    EXPECT_EQ(render(at, false), render(at, true))
        << "column " << at.col << " row " << at.row << " after " << at.before;
  }
}

// --- Plain writes ---

TEST_F(TerminalOutputTest, EmptyStringSendsAndRendersNothing) {
  con::ConGotoXY(7, 4);
  std::vector<uint8_t> before = Screen();
  EXPECT_EQ(UartAccesses([] { door::TermWrite(""); }), 0u);
  EXPECT_EQ(Screen(), before);
  EXPECT_EQ(pc.CursorColumn(), 7);
  EXPECT_EQ(pc.CursorRow(), 4);
  EXPECT_EQ(Sent(), "");
}

TEST_F(TerminalOutputTest, WriteSendsSequencesUnchangedWhateverAnsiSays) {
  door::gDoor.AnsiEnabled = false;
  const std::string text = std::string("\x1b[1;31mRed\x00\xFE", 12);
  door::TermWrite(text);
  EXPECT_EQ(Sent(), text);
  // The interpreter still renders the colour locally.
  EXPECT_EQ(pc.CharAt(1, 1), 'R');
  EXPECT_EQ(pc.AttrAt(1, 1), 0x0C);
  EXPECT_EQ(pc.CharAt(4, 1), 0xFE);
}

// With snow avoidance on, every cell written to video memory first polls the CGA status port,
// so the port log shows when the local screen was drawn relative to the bytes sent.
TEST_F(TerminalOutputTest, WriteDrawsLocallyBeforeSending) {
  con::gConsole.snowCheck = true;
  pc::ClearPortLog();
  pc::SetPortLogging(true);
  door::TermWrite("ab");
  pc::SetPortLogging(false);
  std::vector<char> order;  // 'L' for a video status poll, 'S' for a byte to the transmitter
  for (const pc::PortAccess& a : pc::PortLog()) {
    if (!a.write && a.port == pc::kCgaStatus) order.push_back('L');
    if (a.write && a.port == 0x2F8) order.push_back('S');
  }
  pc::ClearPortLog();
  con::gConsole.snowCheck = false;
  ASSERT_EQ(Sent(), "ab");
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), 'L');
  EXPECT_EQ(order.back(), 'S');
  // Both cells are drawn before the first byte goes out.
  auto firstSend = std::find(order.begin(), order.end(), 'S');
  EXPECT_EQ(std::count(order.begin(), firstSend, 'S'), 0);
  EXPECT_EQ(std::count(firstSend, order.end(), 'L'), 0);
  EXPECT_EQ(std::count(order.begin(), order.end(), 'S'), 2);
}

TEST_F(TerminalOutputTest, LocalModeRendersButNeverTouchesTheUart) {
  door::gDoor.BaudRate = 0;
  EXPECT_EQ(UartAccesses([] {
              door::TermWrite("abc");
              door::TermWriteLn("def");
              door::TermGotoXY(1, 5);
            }),
            0u);
  EXPECT_EQ(pc.RowText(1).substr(0, 6), "abcdef");
  EXPECT_EQ(pc.CursorRow(), 5);
  EXPECT_EQ(Sent(), "");
  // The speed is read at every call: a caller again, and the next write goes out.
  door::gDoor.BaudRate = 2400;
  door::TermWrite("g");
  EXPECT_EQ(Sent(), "g");
}

TEST_F(TerminalOutputTest, ModemWriteSendsEveryByteAndDrawsNothing) {
  std::vector<uint8_t> before = Screen();
  const std::string bytes = std::string("a\x00\x1b[2J\xFF", 7);
  door::ModemWrite(bytes);
  EXPECT_EQ(Sent(), bytes);
  EXPECT_EQ(Screen(), before);
}

}  // namespace
