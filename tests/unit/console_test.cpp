#include "console/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/core/memory.h"
#include "platform/core/port_log.h"
#include "platform/devices/ports.h"
#include "support/fresh_door.h"
#include "support/sim_pc.h"

namespace {

class ConsoleTest : public testing::Test {
 protected:
  ConsoleTest() {
    tbtest::FreshDoor();
    con::ConInit();
    con::ConClrScr();
  }

  // Writes text straight into video memory, around the console, as fixture content.
  void PutRow(int row, const std::string& text, uint8_t attr) {
    for (size_t i = 0; i < text.size(); ++i) {
      uint16_t offset = uint16_t((row - 1) * 160 + i * 2);
      pc::PokeB(0xB800, offset, uint8_t(text[i]));
      pc::PokeB(0xB800, offset + 1, attr);
    }
  }

  tbtest::SimPc pc_;
};

TEST_F(ConsoleTest, WritesCharactersInTheCurrentAttributeAndHandlesLineEnds) {
  con::ConSetAttr(0x1E);
  con::ConWriteStr("ab\r\ncd\rX");
  EXPECT_EQ(pc_.CharAt(1, 1), 'a');
  EXPECT_EQ(pc_.AttrAt(1, 1), 0x1E);
  EXPECT_EQ(pc_.CharAt(2, 1), 'b');
  EXPECT_EQ(pc_.CharAt(1, 2), 'X');  // CR went back over the 'c'
  EXPECT_EQ(pc_.CharAt(2, 2), 'd');
  EXPECT_EQ(con::ConWhereX(), 2);
  EXPECT_EQ(con::ConWhereY(), 2);
}

TEST_F(ConsoleTest, LineFeedKeepsTheColumn) {
  con::ConGotoXY(7, 3);
  con::ConWrite('\n');
  EXPECT_EQ(con::ConWhereX(), 7);
  EXPECT_EQ(con::ConWhereY(), 4);
}

TEST_F(ConsoleTest, LineEndOnTheWindowsLastRowScrollsOnlyTheWindow) {
  PutRow(24, "status line one", 0x70);
  PutRow(25, "status line two", 0x70);
  con::ConWindow(1, 1, 80, 23);
  con::ConWriteLn("first");
  con::ConWriteLn("second");
  con::ConSetAttr(0x1F);
  con::ConGotoXY(1, 23);
  con::ConWriteStr("bottom");
  con::ConWriteLn("");

  EXPECT_EQ(pc_.RowText(1).substr(0, 6), "second");
  EXPECT_EQ(pc_.RowText(22).substr(0, 6), "bottom");
  EXPECT_EQ(pc_.RowText(23), std::string(80, ' '));
  EXPECT_EQ(pc_.AttrAt(1, 23), 0x1F);  // the new row is blanked in the current attribute
  EXPECT_EQ(pc_.AttrAt(80, 23), 0x1F);
  EXPECT_EQ(pc_.RowText(24).substr(0, 15), "status line one");
  EXPECT_EQ(pc_.RowText(25).substr(0, 15), "status line two");
  EXPECT_EQ(pc_.AttrAt(1, 24), 0x70);
  EXPECT_EQ(con::ConWhereX(), 1);
  EXPECT_EQ(con::ConWhereY(), 23);
}

TEST_F(ConsoleTest, WritingPastTheLastCellWrapsAndScrollsTheWindow) {
  PutRow(24, "keep", 0x70);
  con::ConWindow(1, 1, 80, 23);
  con::ConWriteStr("top");
  con::ConGotoXY(80, 23);
  con::ConWrite('Z');
  EXPECT_EQ(pc_.CharAt(80, 22), 'Z');
  EXPECT_EQ(pc_.RowText(1).substr(0, 3), "   ");
  EXPECT_EQ(pc_.RowText(24).substr(0, 4), "keep");
  EXPECT_EQ(con::ConWhereX(), 1);
  EXPECT_EQ(con::ConWhereY(), 23);
}

TEST_F(ConsoleTest, WrapsAtTheRightEdgeOfANarrowWindow) {
  con::ConWindow(10, 5, 20, 8);
  con::ConWriteStr("abcdefghijkl");  // 12 characters in an 11-column window
  EXPECT_EQ(pc_.CharAt(20, 5), 'k');
  EXPECT_EQ(pc_.CharAt(21, 5), ' ');
  EXPECT_EQ(pc_.CharAt(10, 6), 'l');
  EXPECT_EQ(con::ConWhereX(), 2);
  EXPECT_EQ(con::ConWhereY(), 2);
}

// A run that fills the row to the window's edge, with line controls among its characters:
// every cell in the current colour, the cursor where writing them one by one leaves it.
TEST_F(ConsoleTest, ARunWithControlsLandsAsCharacterByCharacter) {
  con::ConWindow(10, 5, 20, 8);
  con::ConSetAttr(0x1E);
  con::ConWriteStr("abcdefghijk\rX\nYZ\bQ");
  EXPECT_EQ(pc_.CharAt(20, 5), 'k');
  EXPECT_EQ(pc_.AttrAt(20, 5), 0x1E);
  EXPECT_EQ(pc_.CharAt(10, 6), 'X') << "wrapped after the edge, then CR";
  EXPECT_EQ(pc_.CharAt(11, 7), 'Y');
  EXPECT_EQ(pc_.CharAt(12, 7), 'Q') << "BS moved back over Z";
  EXPECT_EQ(pc_.AttrAt(12, 7), 0x1E);
  EXPECT_EQ(pc_.CharAt(13, 7), ' ');
  EXPECT_EQ(con::ConWhereX(), 4);
  EXPECT_EQ(con::ConWhereY(), 3);
}

// The printable characters a text begins with, and only those: the same cells and cursor as
// ConWriteStr of them, wrapping and scrolling in a narrow window, and their count.
TEST_F(ConsoleTest, WritePrintableWritesAndCountsTheLeadingPrintableCharacters) {
  struct Case {
    std::string text;
    std::size_t printable;
  };
  const Case cases[] = {{"", 0},
                        {"\rabc", 0},
                        {"abc", 3},
                        {"abc\r\ndef", 3},
                        {"abcdefgh\x7fij", 8},
                        {"abcdefghi\x1fj", 9},
                        {"\xff\x80 ~", 4},
                        {std::string(100, 'x') + "\b", 100},
                        {std::string(7, 'y') + std::string(1, '\0') + "z", 7}};
  auto render = [this](const std::string& text, bool printable, std::size_t& count) {
    con::ConWindow(1, 1, 80, 25);
    con::ConSetAttr(0x07);
    con::ConClrScr();
    con::ConWindow(10, 5, 20, 8);
    con::ConGotoXY(4, 3);
    con::ConSetAttr(0x1E);
    if (printable) {
      count = con::ConWritePrintable(text);
    } else {
      con::ConWriteStr(text);
    }
    std::string picture;
    for (int row = 4; row <= 9; ++row) {
      picture += pc_.RowText(row);
      for (int column = 9; column <= 21; ++column) picture += char(pc_.AttrAt(column, row));
    }
    return picture + std::to_string(con::ConWhereX()) + "," + std::to_string(con::ConWhereY());
  };
  for (const Case& c : cases) {
    std::size_t count = 0, unused = 0;
    const std::string written = render(c.text, true, count);
    EXPECT_EQ(count, c.printable) << testing::PrintToString(c.text);
    EXPECT_EQ(written, render(c.text.substr(0, c.printable), false, unused))
        << testing::PrintToString(c.text);
  }
}

struct BackspaceCase {
  int column;
  int expectedColumn;
};

class ConsoleBackspaceTest : public ConsoleTest,
                             public testing::WithParamInterface<BackspaceCase> {};

TEST_P(ConsoleBackspaceTest, MovesLeftWithoutErasing) {
  con::ConWriteStr("abcdefgh");
  con::ConGotoXY(GetParam().column, 1);
  con::ConWrite(8);
  EXPECT_EQ(con::ConWhereX(), GetParam().expectedColumn);
  EXPECT_EQ(con::ConWhereY(), 1);
  EXPECT_EQ(pc_.RowText(1).substr(0, 8), "abcdefgh");
}

INSTANTIATE_TEST_SUITE_P(Columns, ConsoleBackspaceTest,
                         testing::Values(BackspaceCase{1, 1}, BackspaceCase{5, 4}));

TEST_F(ConsoleTest, TabIsShownAsItsGlyph) {
  con::ConGotoXY(3, 2);
  con::ConWrite(9);
  EXPECT_EQ(pc_.CharAt(3, 2), 9);
  EXPECT_EQ(con::ConWhereX(), 4);
}

TEST_F(ConsoleTest, BellSoundsWithoutWritingAndTwoBellsAreTwoTones) {
  con::ConGotoXY(4, 4);
  con::ConWriteStr("\a\a");
  EXPECT_EQ(pc_.CharAt(4, 4), ' ');
  EXPECT_EQ(con::ConWhereX(), 4);
  const auto& tones = pc_.Tones();
  ASSERT_EQ(tones.size(), 2u);
  for (const auto& tone : tones) {
    EXPECT_EQ(tone.hz, 800u);
    EXPECT_EQ(tone.endMicros - tone.startMicros, 100000);
  }
  EXPECT_GT(tones[1].startMicros, tones[0].endMicros);  // silence between the two
}

struct GotoCase {
  int x, y;
  int expectedX, expectedY;  // within the window
};

class ConsoleGotoTest : public ConsoleTest, public testing::WithParamInterface<GotoCase> {};

TEST_P(ConsoleGotoTest, MovesOnlyInsideTheWindow) {
  con::ConWindow(1, 1, 80, 23);
  con::ConGotoXY(10, 12);
  con::ConGotoXY(GetParam().x, GetParam().y);
  EXPECT_EQ(con::ConWhereX(), GetParam().expectedX);
  EXPECT_EQ(con::ConWhereY(), GetParam().expectedY);
}

INSTANTIATE_TEST_SUITE_P(Positions, ConsoleGotoTest,
                         testing::Values(GotoCase{1, 23, 1, 23},   // last row of the window
                                         GotoCase{80, 1, 80, 1},   // last column
                                         GotoCase{5, 24, 10, 12},  // the status line is outside
                                         GotoCase{81, 3, 10, 12},  // past the right edge
                                         GotoCase{0, 3, 10, 12},   // column 0
                                         GotoCase{3, 0, 10, 12},   // row 0
                                         GotoCase{256 + 5, 3, 5,
                                                  3},  // coordinates are taken as 8 bits
                                         GotoCase{-1, 3, 10, 12}));  // 255 as 8 bits: outside

TEST_F(ConsoleTest, GotoIsRelativeToTheWindow) {
  con::ConWindow(10, 5, 30, 15);
  con::ConGotoXY(3, 2);
  EXPECT_EQ(pc_.CursorColumn(), 12);
  EXPECT_EQ(pc_.CursorRow(), 6);
  EXPECT_EQ(con::ConWhereX(), 3);
  EXPECT_EQ(con::ConWhereY(), 2);
}

struct WindowCase {
  int x1, y1, x2, y2;
};

class ConsoleBadWindowTest : public ConsoleTest, public testing::WithParamInterface<WindowCase> {};

TEST_P(ConsoleBadWindowTest, IsIgnored) {
  con::ConWindow(5, 5, 40, 20);
  con::ConGotoXY(3, 3);
  const WindowCase& w = GetParam();
  con::ConWindow(w.x1, w.y1, w.x2, w.y2);
  EXPECT_EQ(con::gConsole.winX1, 5);
  EXPECT_EQ(con::gConsole.winY1, 5);
  EXPECT_EQ(con::gConsole.winX2, 40);
  EXPECT_EQ(con::gConsole.winY2, 20);
  EXPECT_EQ(con::ConWhereX(), 3);
  EXPECT_EQ(con::ConWhereY(), 3);
}

INSTANTIATE_TEST_SUITE_P(Rectangles, ConsoleBadWindowTest,
                         testing::Values(WindowCase{0, 1, 80, 25}, WindowCase{1, 0, 80, 25},
                                         WindowCase{1, 1, 81, 25}, WindowCase{1, 1, 80, 26},
                                         WindowCase{10, 5, 9, 8}, WindowCase{1, 9, 80, 8}));

TEST_F(ConsoleTest, ClearScreenFillsOnlyTheWindowAndHomesTheCursor) {
  PutRow(4, std::string(80, 'x'), 0x07);
  PutRow(5, std::string(80, 'x'), 0x07);
  con::ConWindow(10, 5, 20, 6);
  con::ConSetAttr(0x2A);
  con::ConGotoXY(4, 2);
  con::ConClrScr();
  EXPECT_EQ(pc_.RowText(4), std::string(80, 'x'));
  EXPECT_EQ(pc_.RowText(5), std::string(9, 'x') + std::string(11, ' ') + std::string(60, 'x'));
  EXPECT_EQ(pc_.AttrAt(10, 5), 0x2A);
  EXPECT_EQ(pc_.AttrAt(20, 6), 0x2A);
  EXPECT_EQ(pc_.AttrAt(21, 5), 0x07);
  EXPECT_EQ(pc_.CursorColumn(), 10);
  EXPECT_EQ(pc_.CursorRow(), 5);
}

TEST_F(ConsoleTest, ClearToEndOfLineStopsAtTheWindowEdgeAndKeepsTheCursor) {
  PutRow(3, std::string(80, 'x'), 0x07);
  con::ConWindow(1, 1, 40, 25);
  con::ConGotoXY(11, 3);
  con::ConClrEol();
  EXPECT_EQ(pc_.RowText(3), std::string(10, 'x') + std::string(30, ' ') + std::string(40, 'x'));
  EXPECT_EQ(con::ConWhereX(), 11);
  EXPECT_EQ(con::ConWhereY(), 3);
}

TEST_F(ConsoleTest, ExtendedKeyGivesZeroThenItsScanCode) {
  pc_.host().ExtendedKeyAt(0, 0x44);  // F10
  pc_.host().TextAt(5, "a");
  EXPECT_EQ(con::ConReadKey(), 0);
  EXPECT_TRUE(con::ConKeyPressed());  // the scan code waits
  EXPECT_EQ(con::ConReadKey(), 0x44);
  EXPECT_EQ(con::ConReadKey(), 'a');
}

TEST_F(ConsoleTest, KeyPressedTakesNothing) {
  EXPECT_FALSE(con::ConKeyPressed());
  pc_.host().TextAt(0, "q");
  con::ConDelay(10);
  EXPECT_TRUE(con::ConKeyPressed());
  EXPECT_TRUE(con::ConKeyPressed());
  EXPECT_EQ(con::ConReadKey(), 'q');
  EXPECT_FALSE(con::ConKeyPressed());
}

TEST_F(ConsoleTest, ReadLineEchoesAndEditsWithBackspace) {
  con::ConGotoXY(1, 10);
  pc_.host().TextAt(0, "Jox\b\bohn\r");
  EXPECT_EQ(con::ConReadLine(), "John");
  EXPECT_EQ(pc_.RowText(10).substr(0, 6), "John  ");
  EXPECT_EQ(con::ConWhereX(), 1);
  EXPECT_EQ(con::ConWhereY(), 11);
}

TEST_F(ConsoleTest, ReadLineBackspaceOnAnEmptyLineDoesNothing) {
  con::ConGotoXY(5, 10);
  pc_.host().TextAt(0, "\bA\r");
  EXPECT_EQ(con::ConReadLine(), "A");
  EXPECT_EQ(pc_.CharAt(5, 10), 'A');
}

TEST_F(ConsoleTest, ReadLineIgnoresExtendedKeys) {
  pc_.host().ExtendedKeyAt(0, 0x3B);  // F1
  pc_.host().TextAt(2, "ok\r");
  EXPECT_EQ(con::ConReadLine(), "ok");
}

std::vector<uint8_t> gExtendedKeysSeen;

TEST_F(ConsoleTest, ReadLineHandsExtendedKeysOnWithoutEditingTheLine) {
  gExtendedKeysSeen.clear();
  pc_.host().TextAt(0, "o");
  pc_.host().ExtendedKeyAt(2, 0x43);  // F9
  pc_.host().ExtendedKeyAt(4, 0x20);  // Alt-D
  pc_.host().TextAt(6, "k\r");
  EXPECT_EQ(con::ConReadLine([](uint8_t scan) { gExtendedKeysSeen.push_back(scan); }), "ok");
  EXPECT_EQ(gExtendedKeysSeen, (std::vector<uint8_t>{0x43, 0x20}));
}

TEST_F(ConsoleTest, ReadLineTakesAtMost255Characters) {
  pc_.host().TextAt(0, std::string(300, 'k') + "\r");
  EXPECT_EQ(con::ConReadLine(), std::string(255, 'k'));
}

TEST_F(ConsoleTest, DelayWaitsTheVirtualTime) {
  int64_t before = pc_.ElapsedMicros();
  con::ConDelay(250);
  EXPECT_EQ(pc_.ElapsedMicros() - before, 250000);
}

TEST_F(ConsoleTest, SoundAndNoSoundDriveTheSpeaker) {
  con::ConSound(1000);
  con::ConDelay(20);
  con::ConNoSound();
  ASSERT_EQ(pc_.Tones().size(), 1u);
  EXPECT_EQ(pc_.Tones()[0].hz, 1000u);
  EXPECT_EQ(pc_.Tones()[0].endMicros - pc_.Tones()[0].startMicros, 20000);
}

TEST_F(ConsoleTest, ClockComesFromDos) {
  con::ClockTime t = con::ConGetTime();  // the simulation starts 1996-06-15 21:05:00
  EXPECT_EQ(t.hour, 21);
  EXPECT_EQ(t.minute, 5);
  EXPECT_EQ(t.second, 0);
  con::ClockDate d = con::ConGetDate();
  EXPECT_EQ(d.year, 1996);
  EXPECT_EQ(d.month, 6);
  EXPECT_EQ(d.day, 15);
  EXPECT_EQ(d.dayOfWeek, 6);  // a Saturday
}

// The video BIOS calls (AX) made while body runs.
std::vector<uint16_t> VideoCalls(const std::function<void()>& body) {
  pc::SetCallLogging(true);
  pc::ClearCallLog();
  body();
  std::vector<uint16_t> calls;
  for (const pc::ServiceCall& call : pc::CallLog()) {
    if (call.interrupt == 0x10) calls.push_back(call.ax & 0xFF00);
  }
  pc::SetCallLogging(false);
  return calls;
}

TEST_F(ConsoleTest, AHoldStoresTheCursorOnceWhereTheMovesLeftIt) {
  con::ConGotoXY(3, 2);
  EXPECT_EQ(VideoCalls([this] {
              con::ConCursorHold hold;
              con::ConWriteStr("ab");
              con::ConGotoXY(10, 5);
              con::ConWriteStr("cd\r\n");
              con::ConWriteStr("e");
              EXPECT_EQ(con::ConWhereX(), 2);  // the held position
              EXPECT_EQ(con::ConWhereY(), 6);
              EXPECT_EQ(pc_.CursorColumn(), 3) << "not stored before the release";
              hold.Release();
            }),
            std::vector<uint16_t>{0x0200});
  EXPECT_EQ(pc_.CursorColumn(), 2);
  EXPECT_EQ(pc_.CursorRow(), 6);
  EXPECT_EQ(pc_.RowText(2).substr(2, 2), "ab");
  EXPECT_EQ(pc_.RowText(5).substr(9, 2), "cd");
  EXPECT_EQ(pc_.CharAt(1, 6), 'e');
}

TEST_F(ConsoleTest, AHoldThatLeavesTheCursorWhereItWasStoresNothing) {
  con::ConGotoXY(3, 2);
  EXPECT_EQ(VideoCalls([] {
              con::ConCursorHold hold;
              con::ConClrEol();
              con::ConSetAttr(0x1E);
              hold.Release();
            }),
            std::vector<uint16_t>{});
  EXPECT_EQ(pc_.CursorColumn(), 3);
}

TEST_F(ConsoleTest, ABellInAHoldSoundsWithTheCursorAlreadyStored) {
  con::ConGotoXY(4, 4);
  pc::SetCallLogging(true);
  pc::ClearCallLog();
  {
    con::ConCursorHold hold;
    con::ConWriteStr("ab");
    con::ConWriteStr("");
    con::ConWriteStr("c");
    hold.Release();
  }
  // The cursor after "ab" goes to the BIOS before the tone's wait, then once more at the end.
  std::vector<std::pair<int, int>> calls;  // interrupt, AH
  for (const pc::ServiceCall& call : pc::CallLog()) {
    if (call.interrupt == 0x10 || call.interrupt == 0x15) {
      calls.emplace_back(call.interrupt, call.ax >> 8);
    }
  }
  pc::SetCallLogging(false);
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front(), std::make_pair(0x10, 0x02));
  EXPECT_EQ(calls[1], std::make_pair(0x15, 0x86)) << "the tone's wait";
  EXPECT_EQ(calls.back(), std::make_pair(0x10, 0x02));
  EXPECT_EQ(pc_.Tones().size(), 1u);
  EXPECT_EQ(pc_.RowText(4).substr(3, 3), "abc");
  EXPECT_EQ(pc_.CursorColumn(), 7);
}

TEST_F(ConsoleTest, AHoldLeftOnTheWayOutKeepsThePositionWithoutACall) {
  con::ConGotoXY(1, 3);
  EXPECT_EQ(VideoCalls([] {
              try {
                con::ConCursorHold hold;
                con::ConWriteStr("xyz");
                throw std::runtime_error("the program ends");
              } catch (const std::runtime_error&) {
              }
            }),
            std::vector<uint16_t>{});
  EXPECT_EQ(pc_.CursorColumn(), 4);
  EXPECT_EQ(pc_.CursorRow(), 3);
  con::ConWriteStr("!");  // the console works on without a hold
  EXPECT_EQ(pc_.CharAt(4, 3), '!');
  EXPECT_EQ(pc_.CursorColumn(), 5);
}

TEST_F(ConsoleTest, WithSnowCheckEveryRunStoresItsCursor) {
  con::gConsole.snowCheck = true;
  EXPECT_EQ(VideoCalls([] {
              con::ConCursorHold hold;
              con::ConWriteStr("ab");
              con::ConWriteStr("cd");
              hold.Release();
            }),
            (std::vector<uint16_t>{0x0200, 0x0200}));
  EXPECT_EQ(pc_.RowText(1).substr(0, 4), "abcd");
}

TEST_F(ConsoleTest, ReportLineGoesToTheScreenWhereThereIsOne) {
  con::ConGotoXY(1, 7);
  con::ConReportLine("\xfe problem");
  EXPECT_EQ(pc_.RowText(7).substr(0, 9), "\xfe problem");
  EXPECT_EQ(con::ConWhereY(), 8);
  EXPECT_EQ(pc_.host().StandardErrorText(), "");
}

TEST_F(ConsoleTest, VideoWritesWaitForTheRetraceOnlyWithSnowCheck) {
  pc::SetPortLogging(true);
  pc::ClearPortLog();
  con::ConWriteStr("plain\r\n");
  EXPECT_TRUE(pc::PortLog().empty());

  con::gConsole.snowCheck = true;
  con::ConWriteStr("snow");
  EXPECT_EQ(pc_.RowText(2).substr(0, 4), "snow");
  ASSERT_FALSE(pc::PortLog().empty());
  for (const pc::PortAccess& access : pc::PortLog()) {
    EXPECT_FALSE(access.write);
    EXPECT_EQ(access.port, pc::kCgaStatus);
  }
}

TEST(ConsoleInitTest, ColourAndMonochromeStartModes) {
  {
    tbtest::SimPc pc;
    tbtest::FreshDoor();
    con::gConsole.startMode = 7;  // not what the colour machine reports
    con::gConsole.videoSegment = pc::kMonoTextSegment;
    con::ConInit();
    EXPECT_EQ(con::gConsole.startMode, 3);
    EXPECT_EQ(con::gConsole.videoSegment, 0xB800);
  }
  {
    tbtest::SimPcOptions options;
    options.monochrome = true;
    tbtest::SimPc pc(options);
    tbtest::FreshDoor();
    con::ConInit();
    EXPECT_EQ(con::gConsole.startMode, 7);
    EXPECT_EQ(con::gConsole.videoSegment, 0xB000);
    con::ConWrite('M');
    EXPECT_EQ(pc.CharAt(1, 1), 'M');
  }
}

}  // namespace
