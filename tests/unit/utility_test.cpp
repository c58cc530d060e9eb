/*
 * Checks the console helpers by running them on a simulated PC and then reading what they left
 * there: text cells and attributes, BIOS bytes, tones, files on the host. Tests of start-up and of
 * the box shown at an abnormal end pass a lambda to RunAsProgram, which gives back the exit code.
 * The box waits for a key inside that run, so keys have to be queued on the host beforehand and
 * the screen is examined afterwards. The UtilityTest fixture sets up the console and clears the
 * screen first, and the blanks and 0x07 attributes its tests expect rest on that.
 */
#include "console/utility.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "console/console.h"
#include "platform/dos/dos.h"
#include "platform/core/memory.h"
#include "platform/core/program.h"
#include "support/fresh_door.h"
#include "support/sim_pc.h"

namespace {

class UtilityTest : public testing::Test {
 protected:
  UtilityTest() {
    tbtest::FreshDoor();
    con::ConInit();
    con::ConClrScr();
  }

  // The row's cells from column 1 for as many characters as text has.
  std::string Cells(int row, int column, size_t count) const {
    std::string s;
    for (size_t i = 0; i < count; ++i) s.push_back(char(pc_.CharAt(column + int(i), row)));
    return s;
  }

  tbtest::SimPc pc_;
};

struct TimeCase {
  int hour, minute;
  const char* text;
};

// Midnight is shown as hour 0, not 12, and noon as 12 pm; from 13 on, 12 is taken off. The hour is
// padded to two places with a blank, so each text is 8 characters long.
TEST(StartTimeTextTest, TwelveHourClockWithSuffix) {
  const TimeCase cases[] = {
      {0, 7, " 0:07 am"},   {0, 15, " 0:15 am"},  {9, 5, " 9:05 am"},   {10, 0, "10:00 am"},
      {11, 59, "11:59 am"}, {12, 0, "12:00 pm"},  {12, 30, "12:30 pm"}, {13, 0, " 1:00 pm"},
      {22, 10, "10:10 pm"}, {23, 59, "11:59 pm"},
  };
  for (const TimeCase& c : cases) {
    EXPECT_EQ(con::StartTimeTextFor(c.hour, c.minute), c.text) << c.hour << ":" << c.minute;
  }
}

struct StartupTimeCase {
  int hour, minute;
  const char* text;
};

class StartupTimeTest : public testing::TestWithParam<StartupTimeCase> {};

TEST_P(StartupTimeTest, StartUpRecordsTheClockTime) {
  tbtest::SimPcOptions options;
  options.start.hour = GetParam().hour;
  options.start.minute = GetParam().minute;
  options.start.second = 30;
  tbtest::SimPc pc(options);
  tbtest::FreshDoor();
  EXPECT_EQ(tbtest::RunAsProgram([] { con::UtilityStartup(); }), 0);
  EXPECT_EQ(con::gUtility.StartTimeText, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Times, StartupTimeTest,
                         testing::Values(StartupTimeCase{0, 7, " 0:07 am"},
                                         StartupTimeCase{12, 0, "12:00 pm"},
                                         StartupTimeCase{13, 0, " 1:00 pm"}));

TEST_F(UtilityTest, StartUpSetsTheUnderlineCursorAndWritesOnTheColourScreen) {
  // The BIOS's start-up shape is not what start-up must set.
  con::SetCursorShape(0);
  EXPECT_EQ(tbtest::RunAsProgram([] { con::UtilityStartup(); }), 0);
  EXPECT_EQ(pc::PeekB(pc::kBiosSegment, pc::kBiosCursorShape), 7);      // end line
  EXPECT_EQ(pc::PeekB(pc::kBiosSegment, pc::kBiosCursorShape + 1), 6);  // start line
  con::CenterText(1, 0x1E, "colour");
  // Six letters centred start at column 40 - 6/2 = 37, which is cell 36 counted from 0, and a cell
  // takes two bytes, the character first.
  EXPECT_EQ(pc::PeekB(pc::kColorTextSegment, 36 * 2), 'c');
  EXPECT_EQ(pc_.CharAt(37, 1), 'c');
  EXPECT_EQ(pc_.AttrAt(37, 1), 0x1E);
}

TEST(UtilityMonoTest, StartUpFindsTheMonochromeScreen) {
  tbtest::SimPcOptions options;
  options.monochrome = true;
  tbtest::SimPc pc(options);
  tbtest::FreshDoor();
  con::ConInit();
  EXPECT_EQ(tbtest::RunAsProgram([] { con::UtilityStartup(); }), 0);
  con::CenterText(1, 0x70, "mono");
  EXPECT_EQ(pc::PeekB(pc::kMonoTextSegment, 37 * 2), 'm');
  EXPECT_EQ(pc.CharAt(38, 1), 'm');
}

struct ShapeCase {
  int kind;
  uint8_t start, end;
};

TEST_F(UtilityTest, CursorShapes) {
  const ShapeCase cases[] = {{0, 0, 7}, {1, 6, 7}, {2, 0x20, 0}, {3, 4, 7}};
  for (const ShapeCase& c : cases) {
    con::SetCursorShape(c.kind);
    EXPECT_EQ(pc::PeekB(pc::kBiosSegment, pc::kBiosCursorShape + 1), c.start) << c.kind;
    EXPECT_EQ(pc::PeekB(pc::kBiosSegment, pc::kBiosCursorShape), c.end) << c.kind;
  }
  con::SetCursorShape(4);  // no such kind: the shape stays
  EXPECT_EQ(pc::PeekB(pc::kBiosSegment, pc::kBiosCursorShape + 1), 4);
}

struct CenterCase {
  const char* name;
  std::string text;
  int column;  // where the first character lands
  std::string shown;
};

class CenterTextTest : public UtilityTest, public testing::WithParamInterface<CenterCase> {};

TEST_P(CenterTextTest, PutsTheTrimmedTextInTheMiddle) {
  const CenterCase& c = GetParam();
  // The start column is 40 minus half the trimmed length, the half rounded down: 11 and 10
  // characters both give 40 - 5 = 35, 78 give 1 and none gives 40.
  con::CenterText(12, 0x1E, c.text);
  std::string expectedRow(80, ' ');
  expectedRow.replace(size_t(c.column - 1), c.shown.size(), c.shown);
  EXPECT_EQ(pc_.RowText(12), expectedRow);
  // RowText cannot tell a written blank from an untouched one, so the attributes show that just
  // the trimmed text was painted. With an empty text no column may change.
  for (int x = 1; x <= 80; ++x) {
    bool written = x >= c.column && x < c.column + int(c.shown.size());
    EXPECT_EQ(pc_.AttrAt(x, 12), written ? 0x1E : 0x07) << x;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CenterTextTest,
    testing::Values(CenterCase{"Eleven", "Page Sysop!", 35, "Page Sysop!"},
                    CenterCase{"Ten", "Page Sysop", 35, "Page Sysop"},
                    CenterCase{"Empty", "", 40, ""}, CenterCase{"OnlyBlanks", "    ", 40, ""},
                    CenterCase{"BlanksTrimmedDoubleBlanksKept", "   a  b   ", 38, "a  b"},
                    CenterCase{"SeventyEight", std::string(78, '='), 1, std::string(78, '=')}),
    [](const testing::TestParamInfo<CenterCase>& info) { return info.param.name; });

TEST_F(UtilityTest, CenterTextDoesNotMoveTheCursorOrUseTheConsole) {
  con::ConGotoXY(5, 5);
  con::ConSetAttr(0x4F);
  con::CenterText(3, 0x0E, "hello");
  EXPECT_EQ(con::ConWhereX(), 5);
  EXPECT_EQ(con::ConWhereY(), 5);
  EXPECT_EQ(con::ConGetAttr(), 0x4F);
}

TEST_F(UtilityTest, WriteAtWritesAtMost80Characters) {
  std::string text(100, 'x');
  for (int i = 80; i < 100; ++i) text[size_t(i)] = 'y';
  con::WriteAt(1, 3, 0x1F, text);
  EXPECT_EQ(pc_.RowText(3), std::string(80, 'x'));
  EXPECT_EQ(pc_.RowText(4), std::string(80, ' '));
  EXPECT_EQ(pc_.AttrAt(80, 3), 0x1F);
  EXPECT_EQ(pc_.AttrAt(1, 4), 0x07);
}

TEST_F(UtilityTest, WriteAtRunsOnIntoTheNextRow) {
  con::WriteAt(76, 2, 0x1F, "abcdefgh");
  EXPECT_EQ(Cells(2, 76, 5), "abcde");
  EXPECT_EQ(Cells(3, 1, 4), "fgh ");
  EXPECT_EQ(pc_.AttrAt(3, 3), 0x1F);
}

TEST_F(UtilityTest, WriteAtColumnZeroStartsOnTheRowAbove) {
  // Column 0 is the cell before column 1 in screen memory, and that is column 80 of the row above.
  con::WriteAt(0, 5, 0x1F, "ab");
  EXPECT_EQ(pc_.CharAt(80, 4), 'a');
  EXPECT_EQ(pc_.CharAt(1, 5), 'b');
}

TEST_F(UtilityTest, WriteAtCutsWhatFallsPastTheEndOfTheScreen) {
  // 80 by 25 cells of two bytes fill offsets 0 to 3999. The marks go in before the write, so that
  // a spill over the end would change them.
  pc::PokeB(0xB800, 4000, 0x5A);  // the byte after the last cell
  pc::PokeB(0xB800, 4001, 0x5A);
  con::WriteAt(76, 25, 0x1F, "abcdefghij");
  EXPECT_EQ(Cells(25, 76, 5), "abcde");
  EXPECT_EQ(pc::PeekB(0xB800, 4000), 0x5A);
  EXPECT_EQ(pc::PeekB(0xB800, 4001), 0x5A);
}

TEST_F(UtilityTest, CenterTextOnRowOneWithALongTextCutsWhatFallsBeforeTheScreen) {
  // B7FF:000E is linear address B7FFE, two bytes below the screen's B8000.
  pc::PokeB(0xB7FF, 0x0E, 0x5A);  // the two bytes just before the screen
  pc::PokeB(0xB7FF, 0x0F, 0x5A);
  std::string text;
  for (int i = 0; i < 200; ++i) text.push_back(char('0' + i % 10));
  // Starts 60 columns before column 1; of the 80 characters it takes, the last 19 are seen.
  con::CenterText(1, 0x1F, text);
  // Half of 200 is 100, so the first character falls at column 40 - 100 = -60 and the one at index
  // 61 at column 1. Indexes 61 to 79 are what is left of the 80 taken, and column 20 stays blank.
  EXPECT_EQ(Cells(1, 1, 20), text.substr(61, 19) + " ");
  EXPECT_EQ(pc::PeekB(0xB7FF, 0x0E), 0x5A);
  EXPECT_EQ(pc::PeekB(0xB7FF, 0x0F), 0x5A);
}

TEST(TrimTextTest, TrimsAndOptionallySqueezes) {
  EXPECT_EQ(con::TrimText("  a  b  c ", false), "a  b  c");
  EXPECT_EQ(con::TrimText("  a  b   c ", true), "a b c");
  EXPECT_EQ(con::TrimText("   ", false), "");
  EXPECT_EQ(con::TrimText("", true), "");
  EXPECT_EQ(con::TrimText("x", true), "x");
}

TEST_F(UtilityTest, FileExists) {
  tbtest::WriteFile(pc_.HostPath("CALLERS.LOG"), "x");
  tbtest::WriteFile(pc_.HostPath(".hidden"), "x");
  tbtest::MakeDirs(pc_.HostPath("BBSDIR"));
  pc::dos::FindResult found;
  // Attribute 0 asks for plain files, so this search must miss; the FileExists(".hidden") below
  // then shows that hidden files count as existing.
  ASSERT_NE(pc::dos::FindFirst(".hidden", 0, found), 0);  // the dotfile is a hidden file

  EXPECT_TRUE(con::FileExists("CALLERS.LOG"));
  EXPECT_TRUE(con::FileExists("callers.log"));
  EXPECT_TRUE(con::FileExists("C:\\CALLERS.LOG"));
  EXPECT_TRUE(con::FileExists("*.LOG"));
  EXPECT_TRUE(con::FileExists(".hidden"));
  EXPECT_FALSE(con::FileExists("BBSDIR"));
  EXPECT_FALSE(con::FileExists("MISSING.TXT"));
  EXPECT_FALSE(con::FileExists("NODIR\\CALLERS.LOG"));
  EXPECT_FALSE(con::FileExists(""));
}

TEST_F(UtilityTest, BeepIsTwoTonesAndReturnsAfterThem) {
  con::Beep();
  const auto& tones = pc_.Tones();
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_EQ(tones[0].hz, 400u);
  EXPECT_EQ(tones[0].startMicros, 0);
  EXPECT_EQ(tones[0].endMicros, 150000);
  EXPECT_EQ(tones[1].hz, 300u);
  EXPECT_EQ(tones[1].startMicros, 150000);
  EXPECT_EQ(tones[1].endMicros, 250000);
  // The clock has moved by exactly 150 ms plus 100 ms, so Beep waits out both tones; setting up
  // the fixture must take no simulated time for this to hold.
  EXPECT_EQ(pc_.ElapsedMicros(), 250000);
}

TEST_F(UtilityTest, AReadOnlySignalFileIsRemovedAtStartUp) {
  const std::string path = pc_.HostPath("UTILITY.GO");
  tbtest::WriteFile(path, "go\r\n\x1a");
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  ASSERT_TRUE(con::FileExists("UTILITY.GO"));
  EXPECT_EQ(tbtest::RunAsProgram([] { con::UtilityStartup(); }), 0);
  EXPECT_FALSE(tbtest::FileExistsOnHost(path));
}

TEST_F(UtilityTest, ASignalFileInLowerCaseIsRemovedToo) {
  const std::string path = pc_.HostPath("utility.go");
  tbtest::WriteFile(path, std::string(1000, 'z'));
  EXPECT_EQ(tbtest::RunAsProgram([] { con::UtilityStartup(); }), 0);
  EXPECT_FALSE(tbtest::FileExistsOnHost(path));
}

TEST_F(UtilityTest, ADirectoryNamedLikeTheSignalFileIsLeftAlone) {
  tbtest::MakeDirs(pc_.HostPath("UTILITY.GO"));
  EXPECT_EQ(tbtest::RunAsProgram([] { con::UtilityStartup(); }), 0);
  EXPECT_TRUE(std::filesystem::is_directory(pc_.HostPath("UTILITY.GO")));
}

TEST_F(UtilityTest, ASignalFileThatCannotBeReadEndsTheProgramWithTheBox) {
  // A file that opens but whose first read fails on the host: a pipe whose writer is there and
  // has written nothing (the read would wait, and a DOS read never waits).
  ASSERT_EQ(mkfifo(pc_.HostPath("UTILITY.GO").c_str(), 0600), 0);
  // O_RDWR opens a pipe on Linux without waiting for the other end and counts as a writer; with no
  // writer the read would see an end of file instead of failing. The descriptor must stay open
  // until the run is over.
  int writer = open(pc_.HostPath("UTILITY.GO").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  pc_.host().TextAt(10, " ");
  int code = tbtest::RunAsProgram([] { con::UtilityStartup(); });
  close(writer);
  EXPECT_NE(code, 0);
  // That the box is shown at all means start-up has its end handling in place before it reads the
  // signal file.
  EXPECT_EQ(Cells(19, 1, 77),
            "\xba                  Program Terminated by Run-Time Error!                    \xba");
  EXPECT_EQ(Cells(21, 19, std::to_string(code).size()), std::to_string(code));
}

// A handler installed before the utility layer's, to see that the chain goes on.
int gEarlierHandlerRuns = 0;
void EarlierHandler() {
  ++gEarlierHandlerRuns;
}

class TerminationBoxTest : public UtilityTest {
 protected:
  // The base fixture has already cleared the screen. Each row gets a numbered label, so a scroll
  // can be measured, and 0x1B is set only after the labels, as the colour that the blanks from
  // scrolling must take. The counter is global and has to be reset for each test.
  TerminationBoxTest() {
    gEarlierHandlerRuns = 0;
    for (int row = 1; row <= 25; ++row) {
      con::ConGotoXY(1, row);
      con::ConWriteStr("old row " + std::to_string(row));
    }
    con::ConSetAttr(0x1B);
  }

  static std::string Edge(char left, char right) { return left + std::string(75, '\xcd') + right; }

  // One row of the box: characters and attributes of columns 1-80, values laid over the text.
  void ExpectBoxRow(int row, const std::string& text, int valueColumn = 0,
                    const std::string& value = "") {
    // The text must be 77 characters wide, the box's width; the three blanks make it up to the 80
    // columns the loop reads. valueColumn counts from 1, string positions from 0.
    std::string chars = text + "   ";
    std::string attrs(77, char(0x4E));
    attrs += std::string(3, char(0x1B));  // the blanks the scrolling brought in
    if (!value.empty()) {
      chars.replace(size_t(valueColumn - 1), value.size(), value);
      attrs.replace(size_t(valueColumn - 1), value.size(), value.size(), char(0x4F));
    }
    for (int x = 1; x <= 80; ++x) {
      // The casts matter where char is signed: the frame character 0xBA would be negative and
      // never equal the cell's byte.
      EXPECT_EQ(pc_.CharAt(x, row), uint8_t(chars[size_t(x - 1)])) << "row " << row << " col " << x;
      EXPECT_EQ(pc_.AttrAt(x, row), uint8_t(attrs[size_t(x - 1)])) << "row " << row << " col " << x;
    }
  }

  void ExpectScrolledByEight() {
    EXPECT_EQ(pc_.RowText(1).substr(0, 10), "old row 9 ");
    EXPECT_EQ(pc_.RowText(17).substr(0, 10), "old row 25");
  }
};

TEST_F(TerminationBoxTest, OperatorBreak) {
  pc_.host().ExtendedKeyAt(10, 0x3B);  // F1: one key, both halves taken
  pc_.host().TextAt(20, "n");
  int code = tbtest::RunAsProgram([] {
    // The earlier handler must be installed before start-up puts its own in front; the count of 1
    // afterwards shows that start-up's handler passes control on, once.
    pc::SetExitProc(EarlierHandler);
    con::UtilityStartup();
    pc::Halt(255);
  });
  EXPECT_EQ(code, 255);
  ExpectScrolledByEight();
  ExpectBoxRow(18, Edge('\xc9', '\xbb'));
  ExpectBoxRow(
      19, "\xba    Program Terminated by Operator !                                       \xba");
  ExpectBoxRow(
      20, "\xba      Press <any key> to Continue                                          \xba");
  ExpectBoxRow(21, Edge('\xc8', '\xbc'));
  EXPECT_EQ(pc_.RowText(22), std::string(80, ' '));
  EXPECT_EQ(pc_.CursorColumn(), 1);  // the line end after the key
  EXPECT_EQ(pc_.CursorRow(), 21);
  EXPECT_EQ(con::ConGetAttr(), 0x1B);
  EXPECT_EQ(gEarlierHandlerRuns, 1);
  EXPECT_EQ(con::ConReadKey(), 'n');  // the key after F1 is the next one
}

TEST_F(TerminationBoxTest, RunTimeError) {
  // Static, because the lambda captures nothing and so can reach only variables with static
  // storage.
  static pc::ErrorAddress address;
  pc_.host().TextAt(10, "x");
  int code = tbtest::RunAsProgram([] {
    pc::SetExitProc(EarlierHandler);
    con::UtilityStartup();
    // The address is taken as soon as RunError has thrown, and the rethrow is needed so that
    // RunAsProgram still sees the program end.
    try {
      pc::RunError(201);
    } catch (const pc::ProgramEnd&) {
      address = pc::GetErrorAddr().value();
      throw;
    }
  });
  EXPECT_EQ(code, 201);
  ExpectScrolledByEight();
  char hex[10];
  std::snprintf(hex, sizeof hex, "%04X:%04X", address.segment, address.offset);
  ExpectBoxRow(18, Edge('\xc9', '\xbb'));
  ExpectBoxRow(
      19, "\xba                  Program Terminated by Run-Time Error!                    \xba");
  ExpectBoxRow(
      20, "\xba Program       -                                                           \xba", 19,
      "C:\\TOLLBELL.EXE");
  ExpectBoxRow(
      21, "\xba Error Code    -                                                           \xba", 19,
      "201");
  ExpectBoxRow(
      22, "\xba Error Address -                                                           \xba", 19,
      hex);
  ExpectBoxRow(
      23, "\xba                       Press <any key> to Continue                         \xba");
  ExpectBoxRow(24, Edge('\xc8', '\xbc'));
  // The run-time system's own error line is not printed: row 25 stays blank.
  EXPECT_EQ(pc_.RowText(25), std::string(80, ' '));
  EXPECT_EQ(pc_.host().StandardErrorText(), "");
  EXPECT_EQ(pc_.CursorColumn(), 1);
  EXPECT_EQ(pc_.CursorRow(), 24);
  EXPECT_EQ(con::ConGetAttr(), 0x1B);
  EXPECT_EQ(gEarlierHandlerRuns, 1);
}

struct WaitCase {
  int exitCode;
  int column, row;
};

class BoxWaitTest : public testing::TestWithParam<WaitCase> {};

// Without a key the program waits in the box until the simulation gives up: the cursor is
// where the box put it for the wait.
TEST_P(BoxWaitTest, WaitsForAKeyWithTheCursorInTheBox) {
  tbtest::SimPcOptions options;
  options.limitMicros = 2000000;
  tbtest::SimPc pc(options);
  tbtest::FreshDoor();
  con::ConInit();
  static int exitCode;
  // Assigned on a line of its own because a static's initialiser runs only once: the second case
  // would still halt with the first one's code.
  exitCode = GetParam().exitCode;
  EXPECT_THROW(tbtest::RunAsProgram([] {
                 con::UtilityStartup();
                 pc::Halt(exitCode);
               }),
               pc::sim::SimTimeout);
  EXPECT_EQ(pc.CursorColumn(), GetParam().column);
  EXPECT_EQ(pc.CursorRow(), GetParam().row);
}

// Both waits are right behind the prompt. Its 27 characters start at column 8 in the operator box
// and at 25 in the error box, so they end at 34 and 51, and the cursor stands at 35 and 52.
INSTANTIATE_TEST_SUITE_P(Codes, BoxWaitTest,
                         testing::Values(WaitCase{255, 35, 20}, WaitCase{3, 52, 23}));

TEST_F(TerminationBoxTest, ANormalEndShowsNoBox) {
  int code = tbtest::RunAsProgram([] {
    con::UtilityStartup();
    // Both changes must be undone when the program ends: the colour goes back to the 0x1B the
    // fixture set before the run, the cursor to the underline shape.
    con::ConSetAttr(0x4F);
    con::SetCursorShape(2);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(pc_.RowText(1).substr(0, 10), "old row 1 ");
  EXPECT_EQ(pc_.RowText(18).substr(0, 10), "old row 18");
  EXPECT_EQ(con::ConGetAttr(), 0x1B);
  EXPECT_EQ(pc::PeekB(pc::kBiosSegment, pc::kBiosCursorShape + 1), 6);  // underline again
}

TEST(TerminationBoxPathTest, APathTooLongForTheBoxIsCutAtItsEdge) {
  tbtest::SimPcOptions options;
  std::string path = "C:\\";
  while (path.size() < 90) path += "LONGDIR\\";
  path += "TOLLBELL.EXE";
  // The path is 3 + 11 * 8 + 12 = 103 characters long, and the box has room for 58 of them,
  // columns 19 to 76, with the frame in column 77. The first command line entry is what the box
  // shows as the program.
  options.commandLine = {path};
  tbtest::SimPc pc(options);
  tbtest::FreshDoor();
  con::ConInit();
  pc.host().TextAt(10, " ");
  EXPECT_EQ(tbtest::RunAsProgram([] {
              con::UtilityStartup();
              pc::Halt(2);
            }),
            2);
  std::string shown;
  for (int x = 19; x <= 76; ++x) shown.push_back(char(pc.CharAt(x, 20)));
  EXPECT_EQ(shown, path.substr(0, 58));
  EXPECT_EQ(pc.CharAt(77, 20), 0xBA);
  EXPECT_EQ(pc.AttrAt(77, 20), 0x4E);
  EXPECT_EQ(pc.CharAt(19, 21), '2');  // the error code's row is not overwritten
}

}  // namespace
