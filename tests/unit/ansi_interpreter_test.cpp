/*
 * Checks how the ANSI interpreter turns a byte stream into cursor moves, colours, text and
 * clearing on the local screen. The tests write bytes through the door's interpreter and then read
 * the console's state and the simulated video memory. Tables of cases cover single sequences, and
 * later tests compare whole renderings of one text that was cut up in different ways. The
 * interpreter keeps a half-read sequence between calls, so each test starts from fresh door state
 * on a new PC.
 */
#include "door/comm/ansi_interpreter.h"

#include <gtest/gtest.h>

#include <random>

#include "console/console.h"
#include "platform/core/memory.h"
#include "platform/core/port_log.h"
#include "support/fresh_door.h"
#include "support/sim_pc.h"

namespace {

// The door's own layout: rows 1-23 are the window, rows 24 and 25 the status line.
class AnsiTest : public testing::Test {
 protected:
  // The member pc_ is built before this body runs, so a machine is installed by the time the
  // console starts. The state is reset first, because a later reset would undo the console's
  // set-up. The screen is cleared before the window shrinks to 23 rows.
  AnsiTest() {
    tbtest::FreshDoor();
    con::ConInit();
    con::ConClrScr();
    con::ConWindow(1, 1, 80, 23);
  }

  // Writes straight into video memory, past the console: the cursor stays put and rows outside the
  // window can be filled. A row is 160 bytes, so row 24 starts at 23 * 160 = 3680.
  void FillRow(int row, char ch) {
    for (int i = 0; i < 80; ++i) {
      pc::PokeB(0xB800, uint16_t((row - 1) * 160 + i * 2), uint8_t(ch));
      pc::PokeB(0xB800, uint16_t((row - 1) * 160 + i * 2 + 1), 0x07);
    }
  }

  tbtest::SimPc pc_;
};

// X is the column and Y the row, while a position sequence names the row first: "10;5H" is
// expected at X 5, Y 10.
struct CursorCase {
  const char* name;
  int startX, startY;
  std::string input;
  int expectedX, expectedY;
};

class AnsiCursorTest : public AnsiTest, public testing::WithParamInterface<CursorCase> {};

TEST_P(AnsiCursorTest, MovesTheCursor) {
  const CursorCase& c = GetParam();
  con::ConGotoXY(c.startX, c.startY);
  door::AnsiWrite(c.input);
  EXPECT_EQ(con::ConWhereX(), c.expectedX);
  EXPECT_EQ(con::ConWhereY(), c.expectedY);
  // The screen was blank, so a leaked byte of the sequence would show up as a character in the
  // starting row.
  EXPECT_EQ(pc_.RowText(c.startY), std::string(80, ' '));  // nothing of it shown
  EXPECT_EQ(door::gAnsi.Mode, door::AnsiMode::Ground);
}

// A move that would leave the window is ignored as a whole, not cut short: up 20 from row 5 stays
// at row 5, and down 4 from row 20 would reach row 24. A missing column means 1, but an empty one
// after a semicolon counts as 0 and cancels the move. Numbers wrap at 65536, so 65537 is row 1 and
// 65536 is the invalid row 0. A save with a parameter stores nothing, so the restore goes to (1,
// 1), as it does before any save.
INSTANTIATE_TEST_SUITE_P(
    Sequences, AnsiCursorTest,
    testing::Values(
        CursorCase{"RowAndColumn", 1, 1, "\x1b[10;5H", 5, 10},
        CursorCase{"RowOnly", 7, 3, "\x1b[5H", 1, 5},
        CursorCase{"RowAndEmptyColumn", 7, 3, "\x1b[5;H", 7, 3},
        CursorCase{"LeadingZeros", 7, 3, "\x1b[007;03H", 3, 7},
        CursorCase{"NumbersWrapIn16Bits", 7, 3, "\x1b[65537;2H", 2, 1},
        CursorCase{"RowWrappedToZero", 7, 3, "\x1b[65536;2H", 7, 3},
        CursorCase{"ExtraParametersIgnored", 7, 3, "\x1b[4;6;;9H", 6, 4},
        CursorCase{"Home", 7, 3, "\x1b[H", 1, 1}, CursorCase{"HomeF", 7, 3, "\x1b[F", 1, 1},
        CursorCase{"RowAndColumnF", 7, 3, "\x1b[2;9F", 9, 2},
        CursorCase{"IntoTheStatusLine", 7, 3, "\x1b[24;1H", 7, 3},
        CursorCase{"RowZero", 7, 3, "\x1b[0;4H", 7, 3}, CursorCase{"UpOne", 4, 5, "\x1b[A", 4, 4},
        CursorCase{"DownOne", 4, 5, "\x1b[B", 4, 6}, CursorCase{"RightOne", 4, 5, "\x1b[C", 5, 5},
        CursorCase{"LeftOne", 4, 5, "\x1b[D", 3, 5}, CursorCase{"UpThree", 4, 5, "\x1b[3A", 4, 2},
        CursorCase{"UpTooFar", 4, 5, "\x1b[20A", 4, 5},
        CursorCase{"DownTwo", 4, 5, "\x1b[2B", 4, 7},
        CursorCase{"DownIntoTheStatusLine", 4, 20, "\x1b[4B", 4, 20},
        CursorCase{"RightTen", 4, 5, "\x1b[10C", 14, 5},
        CursorCase{"LeftTwoOnlyFirstParameterCounts", 4, 5, "\x1b[2;9D", 2, 5},
        CursorCase{"LeftUpAtTheEdge", 1, 1, "\x1b[D\x1b[A", 1, 1},
        CursorCase{"RestoreBeforeAnySave", 9, 9, "\x1b[u", 1, 1},
        CursorCase{"SaveAndRestore", 9, 7, "\x1b[s\x1b[12;40H\x1b[u", 9, 7},
        CursorCase{"ParameterisedSaveDoesNothing", 9, 7, "\x1b[5s\x1b[12;40H\x1b[u", 1, 1}),
    [](const testing::TestParamInfo<CursorCase>& info) { return info.param.name; });

TEST_F(AnsiTest, ASequenceSplitAcrossCallsIsCompleted) {
  door::AnsiWrite("\x1b[1");
  door::AnsiWrite("1;");
  // The row number is complete but the final letter has not come yet, so the cursor must not have
  // moved.
  EXPECT_EQ(con::ConWhereY(), 1);
  door::AnsiWrite("7H");
  EXPECT_EQ(con::ConWhereX(), 7);
  EXPECT_EQ(con::ConWhereY(), 11);

  door::AnsiWrite("\x1b");
  door::AnsiWrite("[1;3");
  door::AnsiWrite("1mA");
  // The pieces join to "1;31m": bright (8) plus red, which is 4 on the PC, gives 0x0C. The letter
  // in the same call lands where the first sequence left the cursor.
  EXPECT_EQ(con::ConGetAttr(), 0x0C);
  EXPECT_EQ(pc_.CharAt(7, 11), 'A');
}

// An attribute byte holds blink in bit 7, the background in bits 4 to 6, bright in bit 3 and the
// foreground in bits 0 to 2.
struct AttrCase {
  const char* name;
  uint8_t start;
  std::string input;
  uint8_t expected;
};

class AnsiColourTest : public AnsiTest, public testing::WithParamInterface<AttrCase> {};

TEST_P(AnsiColourTest, SetsTheAttribute) {
  const AttrCase& c = GetParam();
  con::ConSetAttr(c.start);
  door::AnsiWrite(c.input);
  EXPECT_EQ(con::ConGetAttr(), c.expected);
  EXPECT_EQ(pc_.RowText(1), std::string(80, ' '));
}

// Parameters act from left to right, and an empty one between others is a 0, the reset: "1;;5"
// takes 0x07 to 0x0F, back to 0x07 and then to 0x87. ANSI and the PC number red and blue
// differently, so 33 becomes 6 and 44 becomes background 1; with bright that makes 0x1E. A bare
// "m" is no reset, though: it is dropped and the colour stays.
INSTANTIATE_TEST_SUITE_P(
    Sequences, AnsiColourTest,
    testing::Values(AttrCase{"BrightResetBlink", 0x07, "\x1b[1;;5m", 0x87},
                    AttrCase{"FullSetFromWhiteOnRed", 0x4F, "\x1b[0;1;33;44m", 0x1E},
                    AttrCase{"FullSetFromAllBits", 0xFF, "\x1b[0;1;33;44m", 0x1E},
                    AttrCase{"ForegroundKeepsBrightAndBlink", 0x8F, "\x1b[32m", 0x8A},
                    AttrCase{"BackgroundKeepsForegroundAndBlink", 0x8E, "\x1b[45m", 0xDE},
                    AttrCase{"RedOnRed", 0x07, "\x1b[31;41m", 0x44},
                    AttrCase{"CyanIsPcThree", 0x00, "\x1b[36m", 0x03},
                    AttrCase{"BlueIsPcOne", 0x00, "\x1b[44m", 0x10},
                    AttrCase{"Reset", 0x9E, "\x1b[0m", 0x07},
                    AttrCase{"UnknownParametersIgnored", 0x1E, "\x1b[4;7;38;48;99m", 0x1E},
                    AttrCase{"BareMIsDropped", 0x1E, "\x1b[m", 0x1E}),
    [](const testing::TestParamInfo<AttrCase>& info) { return info.param.name; });

struct TextCase {
  const char* name;
  int startX;
  std::string input;
  std::string expectedRow;  // the start of row 1, which holds dots before
  int expectedX;
};

class AnsiTextTest : public AnsiTest, public testing::WithParamInterface<TextCase> {};

TEST_P(AnsiTextTest, ShowsText) {
  const TextCase& c = GetParam();
  // Dots tell a cell that was blanked from one that was never touched, which blanks could not.
  FillRow(1, '.');
  con::ConGotoXY(c.startX, 1);
  door::AnsiWrite(c.input);
  EXPECT_EQ(pc_.RowText(1).substr(0, c.expectedRow.size()), c.expectedRow);
  EXPECT_EQ(con::ConWhereX(), c.expectedX);
  EXPECT_EQ(con::ConWhereY(), 1);
}

// Tab stops are at columns 9, 17 and so on, and a tab writes blanks up to the next one: one from
// column 8, eight from column 9. An unexpected character after "ESC [" ends the sequence and is
// lost alone, so "?7h" shows "7h" and ";5H" shows "5H". With two ESCs in a row the first is shown
// as a glyph and the second starts the sequence: column 1 takes the glyph and the move goes from 2
// to 3. The NUL case passes its length, since a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Inputs, AnsiTextTest,
    testing::Values(TextCase{"TabInColumnOne", 1, "\t", "        .", 9},
                    TextCase{"TabInColumnEight", 8, "\t", "....... .",
                             9},  // one space, then the dot
                    TextCase{"TabInColumnNine", 9, "\t", "........        .", 17},
                    TextCase{"BackspaceInColumnOne", 1, "\b", "....", 1},
                    TextCase{"BackspaceErasesLeft", 1, "ab\b", "a ..", 2},
                    TextCase{"DeleteErasesLeft", 1, "ab\x7f", "a ..", 2},
                    TextCase{"NulIgnored", 1, std::string("a\0b", 3), "ab..", 3},
                    TextCase{"EscAndOtherCharacterShown", 1, "\x1bx", "\x1bx..", 3},
                    TextCase{"EscAndTabShownAsGlyphs", 1, "\x1b\t", "\x1b\x09..", 3},
                    TextCase{"EscEscStartsTheSecond", 1, "\x1b\x1b[C", "\x1b...", 3},
                    TextCase{"PrivateSequenceLosesOnlyItsMark", 1, "\x1b[?7h", "7h..", 3},
                    TextCase{"ClearEolDropsNothingElse", 3, "\x1b[K",
                             std::string("..") + std::string(78, ' '), 3},
                    TextCase{"ClearEolWithParameterDoesNothing", 3, "\x1b[2K", "....", 3},
                    TextCase{"BareJDropped", 1, "\x1b[J", "....", 1},
                    TextCase{"BareMDropped", 1, "\x1b[m", "....", 1},
                    TextCase{"BareFDropped", 1, "\x1b[f", "....", 1},
                    TextCase{"SemicolonFirstDropped", 1, "\x1b[;", "....", 1},
                    TextCase{"SemicolonFirstDropsOnlyItself", 1, "\x1b[;5H", "5H..", 3},
                    TextCase{"UnknownFinalDropped", 1, "\x1b[12z", "....", 1},
                    TextCase{"ClearOnlyWithTwo", 1, "\x1b[1J", "....", 1}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// Column 1 of the next row is itself a stop, so the tab ends there and does not run on to column
// 9.
TEST_F(AnsiTest, TabInColumn80WrapsAndEnds) {
  con::ConGotoXY(80, 1);
  door::AnsiPutChar('\t');
  EXPECT_EQ(con::ConWhereX(), 1);
  EXPECT_EQ(con::ConWhereY(), 2);
}

TEST_F(AnsiTest, TabWritesInTheCurrentAttribute) {
  con::ConSetAttr(0x1F);
  door::AnsiPutChar('\t');
  for (int column = 1; column <= 8; ++column) EXPECT_EQ(pc_.AttrAt(column, 1), 0x1F) << column;
}

struct ClearCase {
  const char* name;
  std::vector<std::string> calls;
};

class AnsiClearTest : public AnsiTest, public testing::WithParamInterface<ClearCase> {};

// Each string of a case is a call of its own, so the sequence has to survive being split. Rows 24
// and 25 keep their marks because clearing is bound to the window.
TEST_P(AnsiClearTest, ClearsTheWindowOnly) {
  for (int row = 1; row <= 25; ++row) FillRow(row, '#');
  con::ConGotoXY(10, 10);
  for (const std::string& s : GetParam().calls) door::AnsiWrite(s);
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(pc_.RowText(row), std::string(80, ' ')) << row;
  EXPECT_EQ(pc_.RowText(24), std::string(80, '#'));
  EXPECT_EQ(pc_.RowText(25), std::string(80, '#'));
  EXPECT_EQ(con::ConWhereX(), 1);
  EXPECT_EQ(con::ConWhereY(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, AnsiClearTest,
    testing::Values(ClearCase{"ClearScreen", {"\x1b[2J"}},
                    ClearCase{"ClearScreenInTwoCalls", {"\x1b[2", "J"}},
                    ClearCase{"ClearScreenOneByteACall", {"\x1b", "[", "2", "J"}},
                    ClearCase{"FormFeed", {"\f"}}),
    [](const testing::TestParamInfo<ClearCase>& info) { return info.param.name; });

TEST_F(AnsiTest, ParametersStopAt255Characters) {
  // ESC, "[" and 253 parameter characters make a whole short string: the last one still counts.
  con::ConGotoXY(7, 3);
  // The leading zeros use up room without changing the value, so row 5 is reached only if the very
  // last character is still counted.
  door::AnsiWrite("\x1b[" + std::string(252, '0') + "5H");
  EXPECT_EQ(con::ConWhereX(), 1);
  EXPECT_EQ(con::ConWhereY(), 5);
  con::ConGotoXY(7, 3);
  door::AnsiWrite("\x1b[" + std::string(300, '0'));
  // The row digit after the zeros is lost with them, so the row is 0 and the move is ignored.
  door::AnsiWrite("5H");
  EXPECT_EQ(con::ConWhereX(), 7);
  EXPECT_EQ(con::ConWhereY(), 3);
  EXPECT_EQ(door::gAnsi.Mode, door::AnsiMode::Ground);
  door::AnsiWrite("\x1b[5H");  // the interpreter is back in plain text and works on
  EXPECT_EQ(con::ConWhereY(), 5);
}

// A text of runs, moves and colours is drawn with one cursor store in the video BIOS, at its end.
TEST_F(AnsiTest, ATextStoresTheCursorOnce) {
  // Logging is turned on and the log emptied just before the write, so calls made by the fixture's
  // set-up are not counted.
  pc::SetCallLogging(true);
  pc::ClearCallLog();
  door::AnsiWrite("ab\x1b[1;31m\x1b[3Ccd\x1b[5;10Hef\r\ngh");
  int stores = 0, others = 0;
  for (const pc::ServiceCall& call : pc::CallLog()) {
    // Interrupt 0x10 is the video BIOS, with the function number in the high byte of AX; function
    // 2 sets the cursor position.
    if (call.interrupt != 0x10) continue;
    ((call.ax >> 8) == 0x02 ? stores : others) += 1;
  }
  pc::SetCallLogging(false);
  EXPECT_EQ(stores, 1);
  EXPECT_EQ(others, 0);
  // "ab" leaves the cursor in column 3, the move right by 3 takes it to 6, and "cd" fills columns
  // 6 and 7. The cells skipped stay blank.
  EXPECT_EQ(pc_.RowText(1).substr(0, 7), "ab   cd");
  EXPECT_EQ(pc_.AttrAt(6, 1), 0x0C);
  EXPECT_EQ(pc_.RowText(5).substr(9, 2), "ef");
  EXPECT_EQ(pc_.RowText(6).substr(0, 2), "gh");
  // These read the BIOS data area, not the console's own idea of the position, so they show that
  // the single store came after "gh" in row 6.
  EXPECT_EQ(pc_.CursorColumn(), 3);
  EXPECT_EQ(pc_.CursorRow(), 6);
}

// A sequence whole in one text and the same sequence cut anywhere between texts leave the
// same screen, cursor and colour.
TEST_F(AnsiTest, ASequenceCutAnywhereActsAsAWholeOne) {
  // The text mixes valid sequences with a broken one: the semicolon right after "[" is dropped
  // with the start of the sequence, so "5mw" appears as text. Row 2 then holds "z5mw" from column
  // 7, and the move left by 2 puts "v" over the "m".
  const std::string text = "x\x1b[1;33;44my\x1b[2;7Hz\x1b[;5mw\x1b[2Dv";
  auto render = [this, &text](std::size_t cut) {
    // Colour goes first, so that the clearing and the text start from the same attribute on each
    // rendering.
    con::ConSetAttr(0x07);
    con::ConClrScr();
    door::AnsiWrite(text.substr(0, cut));
    door::AnsiWrite(text.substr(cut));
    std::string picture;
    for (int row = 1; row <= 3; ++row) {
      picture += pc_.RowText(row);
      for (int column = 1; column <= 10; ++column) picture += char(pc_.AttrAt(column, row));
    }
    return picture + char(con::ConWhereX()) + char(con::ConWhereY()) + char(con::ConGetAttr());
  };
  // A cut at the full length puts the whole text into the first call and an empty one into the
  // second. The loop below covers the other cuts, from 0 on.
  const std::string whole = render(text.size());
  for (std::size_t cut = 0; cut < text.size(); ++cut) EXPECT_EQ(render(cut), whole) << cut;
}

TEST_F(AnsiTest, TextAfterASequenceIsShownInItsColour) {
  door::AnsiWrite("\x1b[1;31mHi\x1b[0m!");
  EXPECT_EQ(pc_.CharAt(1, 1), 'H');
  // Bright red is 0x0C for both letters; the reset after them changes later text, not cells
  // already drawn.
  EXPECT_EQ(pc_.AttrAt(1, 1), 0x0C);
  EXPECT_EQ(pc_.AttrAt(2, 1), 0x0C);
  EXPECT_EQ(pc_.CharAt(3, 1), '!');
  EXPECT_EQ(pc_.AttrAt(3, 1), 0x07);
}

// Texts of printable runs, the controls the console acts on, the interpreter's own controls
// and sequences whole and broken, in a narrow window (wrapping and scrolling): written in one
// call they leave the screen, cursor, colour and modes that one character a call leaves.
TEST_F(AnsiTest, AWholeTextActsAsItsCharactersOneByOne) {
  using namespace std::string_view_literals;
  // Some pieces are only parts of a sequence, such as "ESC [5", ";" and "m", so that neighbours
  // join into whole or broken ones by chance. The NUL piece needs the sv suffix to keep its length
  // of 1; converted from a plain literal it would be empty.
  const std::string_view pieces[] = {"a",
                                     "Hello, world",
                                     "\xb3\xc4\xda",
                                     "\r",
                                     "\n",
                                     "\r\n",
                                     "\b",
                                     "\x7f",
                                     "\t",
                                     "\0"sv,
                                     "\x01",
                                     "\x0b",
                                     "\x1a",
                                     "\x1f",
                                     "\x1b",
                                     "\x1b[",
                                     "\x1b[1;31m",
                                     "\x1b[0m",
                                     "\x1b[44m",
                                     "\x1b[3C",
                                     "\x1b[2D",
                                     "\x1b[A",
                                     "\x1b[2;5H",
                                     "\x1b[K",
                                     "\x1b[s",
                                     "\x1b[u",
                                     "\x1b[?7h",
                                     "\x1b[5",
                                     ";",
                                     "m",
                                     "\x1b[2J",
                                     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"};
  // The fixed seed makes the same texts come up on each run, so a failure can be repeated.
  std::mt19937 random(12345);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1), count(0, 24);
  auto render = [this](const std::string& text, bool whole) {
    // A text may end in the middle of a sequence, and its mode and parameters would otherwise leak
    // into the next rendering.
    door::gAnsi = door::AnsiState{};
    // The full window comes first so that clearing also wipes what lies around the narrow one.
    // That one is 21 columns by 7 rows, small enough for the piece of 30 x's to wrap and for
    // several line feeds to scroll.
    con::ConWindow(1, 1, 80, 25);
    con::ConSetAttr(0x07);
    con::ConClrScr();
    con::ConWindow(30, 3, 50, 9);
    con::ConGotoXY(3, 2);
    if (whole) {
      door::AnsiWrite(text);
    } else {
      for (char c : text) door::AnsiWrite(std::string_view(&c, 1));
    }
    std::string picture;
    // The picture takes in rows and columns just outside the window, so text or colour spilling
    // over its edge shows as a difference.
    for (int row = 1; row <= 10; ++row) {
      picture += pc_.RowText(row);
      for (int column = 28; column <= 52; ++column) picture += char(pc_.AttrAt(column, row));
    }
    // The mode and the collected parameters are compared as well, since a text that ends inside a
    // sequence can leave the same screen and yet act differently on the next byte.
    return picture + "|" + std::to_string(con::ConWhereX()) + "," +
           std::to_string(con::ConWhereY()) + "," + std::to_string(con::ConGetAttr()) + "," +
           std::to_string(static_cast<int>(door::gAnsi.Mode)) + "," + door::gAnsi.ParameterText;
  };
  for (int trial = 0; trial < 300; ++trial) {
    std::string text;
    for (std::size_t n = count(random); n > 0; --n) text += pieces[pick(random)];
    // The first mismatch ends the test, and PrintToString writes the control characters as escapes
    // so that the failing text can be read.
    ASSERT_EQ(render(text, true), render(text, false)) << testing::PrintToString(text);
  }
}

}  // namespace
