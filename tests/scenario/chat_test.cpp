// The chat between the sysop and the caller: the split screen for an ANSI caller with its two
// panes (word wrap, new lines, backspace, scrolling), the line chat for a caller without ANSI,
// the sysop's ESC that ends both, the screen that comes back afterwards, and F10 from the pager.
#include "door/control/chat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/comm/terminal_output.h"
#include "door/control/sysop_keys.h"
#include "door/core/door_info.h"
#include "support/door_scenario.h"
#include "support/key_wait_run.h"
#include "support/pager_fixtures.h"

namespace {

using tbtest::DoorScenario;
using tbtest::DrawColourScreen;
using tbtest::DrawPlainScreen;
using tbtest::Goto;
using tbtest::KeyWaitRun;
using tbtest::Padded;
using tbtest::Repeat;
using tbtest::ScreenCopy;

// Times are in milliseconds from the start of the run. Keys for the chat are placed relative to
// these two constants, so moving the F10 moves the rest of a test's script with it.
constexpr int64_t kF10At = 5000;  // well after the start-up
constexpr int64_t kChatAt = kF10At + 2000;  // the split screen is drawn by then

// Each sequence starts with 0, a reset, so it gives the same colour whatever came before. These
// strings must stay above kSplitSetup: objects at namespace scope are initialised in the order
// they are written, and kSplitSetup is built from them.
const std::string kGrey = "\x1b[0;37;40m", kWhite = "\x1b[0;1;37;40m",
                  kCyan = "\x1b[0;1;36;40m", kYellow = "\x1b[0;1;33;40m",
                  kGreen = "\x1b[0;1;32;40m";
const std::string kCyanOnBlack = "\x1b[0;36;40m";  // the colour DrawColourScreen leaves
// A request for the cursor position, followed by four rub-outs: one for each of the four bytes of
// the request, in case a terminal that does not know the sequence prints it.
const std::string kProbe = "\x1b[6n\x08 \x08\x08 \x08\x08 \x08\x08 \x08";
// Back, a space over the character, back again: the cursor ends on the cell that was cleared.
const std::string kRubOut = "\x08 \x08";

// What the caller gets when the split screen is set up.
const std::string kSplitSetup = "\x1b[2J\x1b[H" + Goto(1, 11) + kYellow + std::string(80, '\xcd') +
                                Goto(33, 11) + "[" + kGreen + " Chat Mode " + kYellow + "]" +
                                Goto(1, 1) + kWhite;

// With the plain screen's cursor on row 5, the first line end puts the text on row 6 and the two
// after it take the chat to row 8, the row the line chat tests look at.
const std::string kLineChatStart = "\r\nChat mode entered..........\r\n\r\n";

tbtest::DoorRun AnsiCaller() { return tbtest::RemotePagerRun(); }
// "NG" makes the door record say no ANSI. The chat then sends kProbe first, and the terminal's
// answer, or its silence, decides between the split screen and the line chat.
tbtest::DoorRun PlainCaller() {
  return tbtest::RemotePagerRun(tbtest::PagerConfig(), "NG");
}

// The three pieces cover the whole divider, 32 + 13 + 35 = 80 columns. Tests call it after typing
// and scrolling too, to show that neither pane writes over row 11.
void SplitBasics(const ScreenCopy& screen) {
  EXPECT_EQ(screen.Text(1, 11, 32), std::string(32, '\xcd'));
  EXPECT_EQ(screen.Text(33, 11, 13), "[ Chat Mode ]");
  EXPECT_EQ(screen.Text(46, 11, 35), std::string(35, '\xcd'));
}

// F9 ends the run while the chat is still open, so the final screen is the split screen itself and
// ChatActive is still true. The same trick is used wherever a test looks at the panes.
TEST(ChatSplit, SetUpBytesAndScreen) {
  DoorScenario s(AnsiCaller());
  s.host().ExtendedKeyAt(kF10At, door::kScanF10);
  s.host().ExtendedKeyAt(kChatAt + 1000, door::kScanF9);
  KeyWaitRun run = tbtest::RunKeyWait(s, DrawColourScreen);
  EXPECT_EQ(run.caller, kSplitSetup);
  const ScreenCopy& screen = run.atEnd;
  SplitBasics(screen);
  // Both ends of each bar and the two brackets are yellow; the 11 characters of " Chat Mode "
  // between them, columns 34 to 44, are green.
  for (int column : {1, 32, 33, 45, 46, 80}) {
    EXPECT_EQ(screen.Attr(column, 11), 0x0E) << column;
  }
  for (int column = 34; column <= 44; ++column) EXPECT_EQ(screen.Attr(column, 11), 0x0A);
  // Rows from the sysop's pane (1 to 10) and the caller's (12 to 21), and the two rows below them:
  // the coloured screen drawn before the chat must be gone from all of these.
  for (int row : {1, 2, 10, 12, 21, 22, 23}) {
    EXPECT_EQ(screen.Row(row), std::string(80, ' ')) << "row " << row;
  }
  // The set-up leaves the cursor and the colour ready for the sysop, which is why his first key
  // needs no cursor move or colour in the expected bytes, while the caller's first key does.
  EXPECT_EQ(screen.cursorColumn, 1);
  EXPECT_EQ(screen.cursorRow, 1);
  EXPECT_EQ(run.attrAtEnd, 0x0F);
  EXPECT_TRUE(door::gChat.ChatActive);
}

// One pane to fill. The attr and colour fields are the same colour in two forms: the attribute on
// the local screen and the sequence the caller is sent.
struct ScrollCase {
  const char* what;
  bool sysop;
  int firstRow;
  uint8_t attr;
  std::string colour;
  std::string prefix;
};

TEST(ChatSplit, TheEleventhLineOfAPaneScrollsIt) {
  const ScrollCase cases[] = {
      {"sysop's pane", true, 1, 0x0F, kWhite, "line "},
      {"caller's pane", false, 12, 0x0B, kCyan, "c"},
  };
  for (const ScrollCase& c : cases) {
    DoorScenario s(AnsiCaller());
    std::string typed;
    for (int i = 1; i <= 10; ++i) typed += c.prefix + std::to_string(i) + "\r";
    typed += c.prefix + "11";
    s.host().ExtendedKeyAt(kF10At, door::kScanF10);
    if (c.sysop) {
      s.host().TextAt(kChatAt, typed);
    } else {
      s.line().BytesAt(kChatAt, typed);
    }
    s.host().ExtendedKeyAt(kChatAt + 20000, door::kScanF9);
    KeyWaitRun run = tbtest::RunKeyWait(s, DrawColourScreen);
    const ScreenCopy& screen = run.atEnd;

    // The old rows 7 to 10 of the pane are its rows 1 to 4, in the pane's colour.
    for (int i = 0; i < 4; ++i) {
      int row = c.firstRow + i;
      EXPECT_EQ(screen.Row(row), Padded(c.prefix + std::to_string(7 + i))) << c.what << row;
      EXPECT_EQ(screen.Attr(1, row), c.attr) << c.what << row;
    }
    std::string last = c.prefix + "11";
    EXPECT_EQ(screen.Row(c.firstRow + 4), Padded(last)) << c.what;
    for (int row = c.firstRow + 5; row <= c.firstRow + 9; ++row) {
      EXPECT_EQ(screen.Row(row), std::string(80, ' ')) << c.what << row;
    }
    SplitBasics(screen);
    EXPECT_EQ(screen.cursorColumn, static_cast<int>(last.size()) + 1) << c.what;
    EXPECT_EQ(screen.cursorRow, c.firstRow + 4) << c.what;

    // The caller's bytes: ten cleared rows, then the four kept rows without their attributes.
    std::string kept;
    // Each kept row is padded to the full 80 columns and sent without a line end, so the caller's
    // terminal has to wrap by itself to begin the next one.
    for (int i = 7; i <= 10; ++i) kept += Padded(c.prefix + std::to_string(i));
    // Clearing goes row by row, because a clear of the whole screen would take the divider and the
    // other pane with it. Each line end is sent in grey and the pane's colour is set again after
    // it.
    std::string scroll = Goto(1, c.firstRow) + Repeat("\x1b[K" + kGrey + "\r\n" + c.colour, 10) +
                         Goto(1, c.firstRow) + c.colour + kept + Goto(1, c.firstRow + 4) + last;
    // Without this check a short output would make the subtraction below wrap round to a huge
    // position, and substr would throw instead of giving a readable failure.
    ASSERT_GE(run.caller.size(), scroll.size()) << c.what;
    // Just the tail is compared, since the set-up and the echo of the first ten lines come before
    // it. The count of ten row clears then proves that the pane scrolled exactly once.
    EXPECT_EQ(run.caller.substr(run.caller.size() - scroll.size()), scroll) << c.what;
    EXPECT_EQ(tbtest::Count(run.caller, "\x1b[K"), 10) << c.what;
  }
}

// The firstRow and secondRow fields are the texts of the first two rows of the pane typed in,
// without padding: screen rows 1 and 2 for the sysop, 12 and 13 for the caller.
struct TypingCase {
  const char* what;
  bool sysop;
  std::string typed;
  std::string bytes;  // what the caller gets for the keys
  std::string firstRow, secondRow;
};

// Column 79 is the last one used. In the first case 70 x's, a space and "abcdefgh" fill columns 1
// to 79, so the "i" does not fit: nine rub-outs remove the space and the eight letters, the cursor
// moves to row 2, and "abcdefghi" is written there before the "j".
TEST(ChatSplit, PaneRulesForTyping) {
  // Of these cases, the long run without a space is the one that sends a real line end before the
  // cursor move; a carried word, a space at the edge and Enter send the move alone.
  const std::string lineEnd = kGrey + "\r\n" + kWhite;
  // Some literals are split after a hex escape because the escape takes in every hex digit that
  // follows: "\x08" joined to "c" would be read as one longer number.
  const TypingCase cases[] = {
      {"the partial word is carried with the key", true,
       std::string(70, 'x') + " abcdefghij",
       std::string(70, 'x') + " abcdefgh" + Repeat(kRubOut, 9) + Goto(1, 2) + "abcdefghi" + "j",
       std::string(70, 'x'), "abcdefghij"},
      {"a space at column 79 starts a new row", true, std::string(78, 'y') + " z",
       std::string(78, 'y') + Goto(1, 2) + "z", std::string(78, 'y'), "z"},
      {"a long run breaks after column 79", true, std::string(79, 'r') + "stu",
       std::string(79, 'r') + lineEnd + Goto(1, 2) + "stu", std::string(79, 'r'), "stu"},
      {"a space at column 80 carries nothing", true, std::string(79, 'q') + " w",
       std::string(79, 'q') + Goto(1, 2) + "w", std::string(79, 'q'), "w"},
      {"backspace stops at column 1", true, "ab\x08\x08\x08" "c\r\x08" "d",
       "ab" + kRubOut + kRubOut + "c" + Goto(1, 2) + "d", "c", "d"},
      {"the caller's DEL takes back a character like Backspace", false, "ab\x7f\x7f\x7f" "c",
       kCyan + Goto(1, 12) + "ab" + kRubOut + kRubOut + "c", "c", ""},
      {"control characters are written", true, "a\x01\x02" "b", "a\x01\x02" "b", "a\x01\x02" "b",
       ""},
      {"the caller's words wrap the same way", false, std::string(75, 'k') + " mnopq",
       kCyan + Goto(1, 12) + std::string(75, 'k') + " mno" + Repeat(kRubOut, 4) + Goto(1, 13) +
           "mnop" + "q",
       std::string(75, 'k'), "mnopq"},
  };
  for (const TypingCase& c : cases) {
    DoorScenario s(AnsiCaller());
    s.host().ExtendedKeyAt(kF10At, door::kScanF10);
    if (c.sysop) {
      s.host().TextAt(kChatAt, c.typed);
    } else {
      s.line().BytesAt(kChatAt, c.typed);
    }
    s.host().ExtendedKeyAt(kChatAt + 5000, door::kScanF9);
    KeyWaitRun run = tbtest::RunKeyWait(s, DrawColourScreen);
    // Comparing the whole output also proves what is not sent: a Backspace at column 1 adds no
    // bytes and does not climb back to the row above.
    EXPECT_EQ(run.caller, kSplitSetup + c.bytes) << c.what;
    int row = c.sysop ? 1 : 12;
    EXPECT_EQ(run.atEnd.Row(row), Padded(c.firstRow)) << c.what;
    EXPECT_EQ(run.atEnd.Row(row + 1), Padded(c.secondRow)) << c.what;
    EXPECT_EQ(run.atEnd.Char(80, row), ' ') << c.what;  // column 80 is never written
  }
}

// Only an ESC from the sysop's keyboard ends the chat; one from the line is a character like any
// other. When the sysop types next, his colour and his pane's own cursor position are sent first,
// here white and (1, 1).
TEST(ChatSplit, TheCallersEscIsShownAndTheChatGoesOn) {
  DoorScenario s(AnsiCaller());
  s.host().ExtendedKeyAt(kF10At, door::kScanF10);
  s.line().BytesAt(kChatAt, "\x1bx");
  s.host().TextAt(kChatAt + 2000, "ok");
  s.host().ExtendedKeyAt(kChatAt + 4000, door::kScanF9);
  KeyWaitRun run = tbtest::RunKeyWait(s, DrawColourScreen);
  EXPECT_EQ(run.caller, kSplitSetup + kCyan + Goto(1, 12) + "\x1bx" + kWhite + Goto(1, 1) + "ok");
  EXPECT_EQ(run.atEnd.Text(1, 12, 2), "\x1bx");
  EXPECT_EQ(run.atEnd.Attr(1, 12), 0x0B);
  EXPECT_EQ(run.atEnd.Text(1, 1, 2), "ok");
  SplitBasics(run.atEnd);
  EXPECT_TRUE(door::gChat.ChatActive);
  // The chat takes the keys typed while it runs, so the key wait it interrupted must not see them.
  EXPECT_TRUE(run.keys.empty());
}

// The chat has to notice the lost carrier by itself, with no key to wake it, and within 100 ms.
// The message goes below the panes, from row 23, and the test line still records these bytes after
// the carrier has dropped.
TEST(ChatSplit, ACallerWhoHangsUpEndsTheDoorAtOnceWithTheCarrierLossLine) {
  DoorScenario s(AnsiCaller());
  s.host().ExtendedKeyAt(kF10At, door::kScanF10);
  s.line().BytesAt(kChatAt, "hi");
  s.line().CarrierAt(kChatAt + 3000, false);
  KeyWaitRun run = tbtest::RunKeyWait(s, DrawColourScreen);
  EXPECT_EQ(s.exitCode(), 0);
  const std::string loss = "Loss of Carrier Detected!  Returning to BBS!";
  EXPECT_EQ(run.caller, kSplitSetup + kCyan + Goto(1, 12) + "hi" + Goto(1, 23) + kYellow +
                            kGrey + "\r\n" + kYellow + loss + kGrey + "\r\n" + kYellow);
  EXPECT_GE(s.ReceivedAtMs(loss), kChatAt + 3000);
  EXPECT_LE(s.ElapsedMs(), kChatAt + 3100);
}

// The ESC is treated as a sysop key before it ends the chat, so it first switches back to his
// pane: white, and column 6 of row 1, just after the five letters of "hello". Then the saved
// screen is replayed and the old colour and cursor position are restored.
TEST(ChatSplit, TheSysopsEscEndsItAndBothScreensComeBack) {
  DoorScenario s(AnsiCaller());
  s.host().ExtendedKeyAt(kF10At, door::kScanF10);
  s.host().TextAt(kChatAt, "hello");
  s.line().BytesAt(kChatAt + 1000, "hi");
  s.host().TextAt(kChatAt + 2000, "\x1b");
  s.line().BytesAt(kChatAt + 20000, "q");  // the key wait goes on after the chat
  s.host().ExtendedKeyAt(kChatAt + 25000, door::kScanF9);
  KeyWaitRun run = tbtest::RunKeyWait(s, DrawColourScreen);

  std::string tail = kCyanOnBlack + "\x1b[2J\x1b[H" + tbtest::ReplayBytes(run.before, true) +
                     kCyanOnBlack + " \x08" + Goto(20, 8);
  EXPECT_EQ(run.caller,
            kSplitSetup + "hello" + kCyan + Goto(1, 12) + "hi" + kWhite + Goto(6, 1) + tail);
  EXPECT_EQ(tbtest::DoorRowsDiffer(run.before, run.atEnd), "");
  EXPECT_EQ(run.atEnd.cursorColumn, 20);
  EXPECT_EQ(run.atEnd.cursorRow, 8);
  // Cyan on black, the attribute that matches kCyanOnBlack: the local colour is restored along
  // with the caller's.
  EXPECT_EQ(run.attrAtEnd, 0x03);
  EXPECT_EQ(run.keys, std::vector<uint8_t>{'q'});
  EXPECT_FALSE(door::gChat.ChatActive);
  EXPECT_TRUE(door::gDoor.AnsiEnabled);
}

// The pane is chosen by which read takes the key, not by who typed it. The read that handled F7 is
// still waiting as the sysop's, so the caller's "k" appears in white at (1, 1); the "m" after it
// goes to the caller's pane as usual.
TEST(ChatSplit, AfterAFunctionKeyTheNextKeyLandsInTheSysopsPane) {
  DoorScenario s(AnsiCaller());
  s.host().ExtendedKeyAt(kF10At, door::kScanF10);
  s.host().ExtendedKeyAt(kChatAt, door::kScanF7);
  s.line().BytesAt(kChatAt + 1000, "k");  // taken by the key read that the F7 went through
  s.line().BytesAt(kChatAt + 2000, "m");
  s.host().ExtendedKeyAt(kChatAt + 4000, door::kScanF9);
  KeyWaitRun run = tbtest::RunKeyWait(s, DrawColourScreen);
  EXPECT_EQ(run.caller, kSplitSetup + "k" + kCyan + Goto(1, 12) + "m");
  EXPECT_EQ(run.atEnd.Char(1, 1), 'k');
  EXPECT_EQ(run.atEnd.Attr(1, 1), 0x0F);
  EXPECT_EQ(run.atEnd.Char(1, 12), 'm');
  EXPECT_EQ(run.atEnd.Attr(1, 12), 0x0B);
  // F7 still does its own work during the chat: the minutes left and the status line on row 25
  // must agree.
  EXPECT_EQ(door::gDoor.MinutesLeft, 50);
  EXPECT_EQ(run.atEnd.Text(66, 25, 14), "Time Left : 50");
}

// A second F10 must neither start a chat inside the chat nor draw the screen again: the set-up
// bytes appear once, and the "a" lands in the first cell.
TEST(ChatSplit, F10WhileTheChatRunsDoesNothing) {
  DoorScenario s(AnsiCaller());
  s.host().ExtendedKeyAt(kF10At, door::kScanF10);
  s.host().ExtendedKeyAt(kChatAt, door::kScanF10);
  s.host().TextAt(kChatAt + 1000, "a");
  s.host().ExtendedKeyAt(kChatAt + 3000, door::kScanF9);
  KeyWaitRun run = tbtest::RunKeyWait(s, DrawColourScreen);
  EXPECT_EQ(run.caller, kSplitSetup + "a");
  EXPECT_EQ(run.atEnd.Char(1, 1), 'a');
  EXPECT_TRUE(door::gChat.ChatActive);
}

// A caller whose door record says no ANSI but whose terminal answers the probe gets the split
// screen in colour; afterwards the record says no ANSI again.
TEST(ChatSplit, ACallerWithoutAnsiWhoseTerminalAnswersTheProbe) {
  DoorScenario s(PlainCaller());
  s.host().ExtendedKeyAt(kF10At, door::kScanF10);
  // The terminal's report of row 5, column 1, half a second after the F10 and so within the
  // probe's wait. It is used up by the probe and must not turn up as typing in the caller's pane.
  s.line().BytesAt(kF10At + 500, "\x1b[5;1R");
  s.host().TextAt(kF10At + 4000, "hey");
  s.host().TextAt(kF10At + 6000, "\x1b");
  s.host().ExtendedKeyAt(kF10At + 30000, door::kScanF9);
  KeyWaitRun run = tbtest::RunKeyWait(s, DrawPlainScreen);
  // The way back is still sent with ANSI, with the clear, the colours and the cursor move,
  // although the flag must read false again by the end of the run.
  std::string tail = kGrey + "\x1b[2J\x1b[H" + tbtest::ReplayBytes(run.before, true) + kGrey + " \x08" +
                     Goto(1, 5);
  EXPECT_EQ(run.caller, kProbe + kSplitSetup + "hey" + tail);
  EXPECT_FALSE(door::gDoor.AnsiEnabled);
  EXPECT_EQ(tbtest::DoorRowsDiffer(run.before, run.atEnd), "");
  EXPECT_EQ(run.atEnd.cursorColumn, 1);
  EXPECT_EQ(run.atEnd.cursorRow, 5);
  EXPECT_EQ(run.attrAtEnd, 0x07);
}

// The line chat: a caller without ANSI whose terminal does not answer the probe. The probe
// waits three seconds at 2400 bit/s; the chat's text starts at (1, 8).
constexpr int64_t kLineChatAt = kF10At + 5000;

// Both sides type in one stream of text here, so line ends keep them apart: after "Hi" and a
// single Enter the caller has two line ends before "Yo". At the end a form feed clears the screen
// in place of the ANSI clear.
TEST(ChatLine, TextsAndTheEnd) {
  DoorScenario s(PlainCaller());
  s.host().ExtendedKeyAt(kF10At, door::kScanF10);
  s.host().TextAt(kLineChatAt, "Hi\r");
  s.host().ExtendedKeyAt(kLineChatAt + 1000, door::kScanF10);  // does nothing
  s.line().BytesAt(kLineChatAt + 2000, "Yo\x1b");                // the caller's ESC is a byte
  s.host().TextAt(kLineChatAt + 5000, "\x1b");
  s.line().BytesAt(kLineChatAt + 20000, "q");
  s.host().ExtendedKeyAt(kLineChatAt + 25000, door::kScanF9);
  KeyWaitRun run = tbtest::RunKeyWait(s, DrawPlainScreen);

  const std::string ended = "\r\nChat mode ended..........\r\n";
  std::string expected = kProbe + kLineChatStart + "Hi\r\n\r\n" + "Yo\x1b" + ended + "\x0c" +
                         tbtest::ReplayBytes(run.before, false) + " \x08";
  EXPECT_EQ(run.caller, expected);
  EXPECT_EQ(run.keys, std::vector<uint8_t>{'q'});
  EXPECT_EQ(tbtest::DoorRowsDiffer(run.before, run.atEnd), "");
  // Without ANSI nothing moves the cursor back: it stays where the repaint left it.
  EXPECT_EQ(run.atEnd.cursorColumn, 79);
  EXPECT_EQ(run.atEnd.cursorRow, 23);

  // One second between the closing text and the repaint.
  std::size_t endedAt = run.callerMark + run.caller.find(ended) + ended.size() - 1;
  // The byte after the closing text is the form feed. SentTimes has one entry in microseconds for
  // each byte sent since the start, which is why callerMark, where run.caller begins in that
  // stream, is added to the position found.
  std::size_t clearAt = endedAt + 1;
  const std::vector<int64_t>& times = s.line().SentTimes();
  EXPECT_GE(times[clearAt] - times[endedAt], 1000000);
  EXPECT_LT(times[clearAt] - times[endedAt], 1100000);
}

// The row8 and row9 fields are the first two rows of chat text; bytes leaves out the probe and the
// opening text, which are the same in each case.
struct WrapCase {
  const char* what;
  bool sysop;
  std::string typed;
  std::string bytes;
  std::string row8, row9;
};

// The backspace only moves the cursor, and the "p" then overwrites the "x", so "tyx" becomes
// "typo" on the screen. The split screen sends a full rub-out for the same key.
TEST(ChatLine, TheCallersDelIsEchoedAsABareBackspace) {
  DoorScenario s(PlainCaller());
  s.host().ExtendedKeyAt(kF10At, door::kScanF10);
  s.line().BytesAt(kLineChatAt, "tyx\x7fpo");
  s.host().ExtendedKeyAt(kLineChatAt + 5000, door::kScanF9);
  KeyWaitRun run = tbtest::RunKeyWait(s, DrawPlainScreen);
  EXPECT_EQ(run.caller, kProbe + kLineChatStart + "tyx\x08po");
  EXPECT_EQ(run.atEnd.Row(8), Padded("typo"));
}

// The word moves when its "i" would reach column 80, but unlike in the split screen the space
// before it stays: eight rub-outs instead of nine, then a space and a line end. A run without
// spaces is sent unbroken and the screen wraps it, so 83 n's give 80 on row 8 and 3 on row 9.
TEST(ChatLine, EchoWrappedAtColumn80) {
  const std::string withSpace = std::string(70, 'x') + " abcdefghij";
  const std::string withSpaceBytes =
      std::string(70, 'x') + " abcdefgh" + Repeat(kRubOut, 8) + " \r\n" + "abcdefghi" + "j";
  const WrapCase cases[] = {
      {"sysop, a space on the line", true, withSpace, withSpaceBytes, std::string(70, 'x'),
       "abcdefghij"},
      {"caller, a space on the line", false, withSpace, withSpaceBytes, std::string(70, 'x'),
       "abcdefghij"},
      {"sysop, no space", true, std::string(83, 'n'), std::string(83, 'n'),
       std::string(80, 'n'), "nnn"},
      {"caller, no space", false, std::string(83, 'n'), std::string(83, 'n'),
       std::string(80, 'n'), "nnn"},
  };
  for (const WrapCase& c : cases) {
    DoorScenario s(PlainCaller());
    s.host().ExtendedKeyAt(kF10At, door::kScanF10);
    if (c.sysop) {
      s.host().TextAt(kLineChatAt, c.typed);
    } else {
      s.line().BytesAt(kLineChatAt, c.typed);
    }
    s.host().ExtendedKeyAt(kLineChatAt + 5000, door::kScanF9);
    KeyWaitRun run = tbtest::RunKeyWait(s, DrawPlainScreen);
    EXPECT_EQ(run.caller, kProbe + kLineChatStart + c.bytes) << c.what;
    // The line chat does not clear the screen when it starts; its opening text stays above the
    // typing.
    EXPECT_EQ(run.atEnd.Row(6), Padded("Chat mode entered..........")) << c.what;
    EXPECT_EQ(run.atEnd.Row(8), Padded(c.row8)) << c.what;
    EXPECT_EQ(run.atEnd.Row(9), Padded(c.row9)) << c.what;
  }
}

// Unlike the split screen, the line chat ends without the carrier loss text. The sysop's "late" is
// set a second after the drop, so it would show up on row 8 if the chat were still reading keys.
TEST(ChatLine, CarrierLossEndsTheDoorAtOnceWithoutAMessage) {
  DoorScenario s(PlainCaller());
  s.host().ExtendedKeyAt(kF10At, door::kScanF10);
  s.line().CarrierAt(kLineChatAt, false);
  s.host().TextAt(kLineChatAt + 1000, "late");
  KeyWaitRun run = tbtest::RunKeyWait(s, DrawPlainScreen);
  EXPECT_EQ(s.exitCode(), 0);
  EXPECT_EQ(run.caller, kProbe + kLineChatStart);
  // Nothing may be sent after the point where the run's own record stops, so the total is the
  // bytes before the key wait plus those during it.
  EXPECT_EQ(s.CallerReceived().size(), run.callerMark + run.caller.size());
  EXPECT_LT(s.ElapsedMs(), kLineChatAt + 100);
  EXPECT_EQ(run.atEnd.Row(8), std::string(80, ' '));
}

// One moment to stop the run, in milliseconds from its start, and the minutes the status line must
// show then.
struct RedrawCase {
  int64_t f9At;
  std::string timeOn;  // row 24 from column 66
};

// The chat starts at five seconds; the status line is redrawn when more than a minute has gone
// by since the last redraw: at 66 s (one minute on) and at 127 s (two minutes on).
TEST(ChatLine, TheStatusLineIsRedrawnOnceAMinute) {
  // The line shows the value from its last redraw: at 70 s that is the one from 66 s, at 120 s it
  // is still that one, and at 130 s the redraw at 127 s has brought it to 2.
  const RedrawCase cases[] = {
      {70000, "Time On  :   1"},
      {120000, "Time On  :   1"},
      {130000, "Time On  :   2"},
  };
  for (const RedrawCase& c : cases) {
    DoorScenario s(PlainCaller());
    s.host().ExtendedKeyAt(kF10At, door::kScanF10);
    s.host().ExtendedKeyAt(c.f9At, door::kScanF9);
    KeyWaitRun run = tbtest::RunKeyWait(s, DrawPlainScreen);
    EXPECT_EQ(run.before.Text(66, 24, 14), "Time On  :   0");
    EXPECT_EQ(run.atEnd.Text(66, 24, 14), c.timeOn) << c.f9At;
  }
}

// An F10 during paging is remembered, not acted on at once: the paging stops, the menu is drawn
// again, and then the chat opens over it. That order matters because the screen saved for the
// return is then the menu.
TEST(ChatFromPaging, F10EndsThePagingTheMenuIsDrawnThenTheChatRuns) {
  DoorScenario s(tbtest::RemotePagerRun());
  s.line().BytesAt(20000, "P");
  s.host().ExtendedKeyAt(21000, door::kScanF10);  // during the first cycle
  s.host().TextAt(40000, "hello");
  s.host().TextAt(45000, "\x1b");
  s.line().BytesAt(70000, "Q");  // the menu is waiting again
  ScreenCopy screen;
  ASSERT_EQ(tbtest::RunPager(s, &screen), 0);
  const std::string& got = s.CallerReceived();
  // The paging stopped after the cycle that the F10 came in: two beeps a cycle.
  int cycles = tbtest::Count(got, "Press Any Key To Abort Page");
  EXPECT_LE(cycles, 2);
  EXPECT_EQ(s.Tones().size(), static_cast<std::size_t>(cycles) * 4);
  // As the menu is first drawn, the places of the P and the L are blanks in this row. The repaint
  // after the chat sends the finished row instead, so that check looks for the text with both
  // letters in it.
  const std::string menuRow = " )age Sysop     )eave Message";
  std::size_t page = got.find("Press Any Key To Abort Page");
  // The first match is the menu drawn at the start of the visit; the second is the one drawn after
  // the paging.
  std::size_t menuAgain = got.find(menuRow, got.find(menuRow) + 1);
  std::size_t chat = got.find(" Chat Mode ");
  std::size_t hello = got.find("hello");
  // The search starts at "hello" because the screen is also cleared earlier, when the chat opens.
  std::size_t back = got.find("\x1b[2J", hello);
  std::size_t returning = got.find("  Returning To Toll Booth BBS");
  // These must stop the test, since npos is the largest value: a missing text would pass as the
  // later one in the comparisons below.
  ASSERT_NE(page, std::string::npos);
  ASSERT_NE(menuAgain, std::string::npos);
  ASSERT_NE(chat, std::string::npos);
  ASSERT_NE(hello, std::string::npos);
  ASSERT_NE(back, std::string::npos);
  ASSERT_NE(returning, std::string::npos);
  EXPECT_LT(page, menuAgain);
  EXPECT_LT(menuAgain, chat);
  EXPECT_LT(chat, hello);
  EXPECT_LT(back, returning);
  // The repaint brings the menu back to the caller, and the local screen shows it at the end.
  std::string repaint = tbtest::WithoutColours(got.substr(back, returning - back));
  EXPECT_NE(repaint.find("P)age Sysop    L)eave Message"), std::string::npos);
  // (The line that returns to the BBS, written at row 23, scrolled the window up by one.)
  EXPECT_EQ(screen.Text(11, 15, 29), "P)age Sysop    L)eave Message");
  EXPECT_EQ(screen.Row(11).find(" Chat Mode "), std::string::npos);
}

}  // namespace
