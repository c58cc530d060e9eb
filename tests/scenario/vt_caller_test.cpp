// A caller on a VT-style terminal (xterm, PuTTY, a plain telnet in a terminal window), where
// ESC[2J clears without moving the cursor and a form feed only moves down a line: every screen
// of a visit lands on the same cells as on the sysop's screen, although the caller's cursor
// starts below the telnet client's own lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/control/sysop_keys.h"
#include "platform/host/codepage/cp437.h"
#include "support/door_scenario.h"
#include "support/pager_fixtures.h"
#include "support/temp_dir.h"
#include "support/vt_terminal.h"

namespace {

using tbtest::DoorScenario;
using tbtest::ScreenCopy;

// A row of the local screen in UTF-8, as the sysop's terminal shows it (code 0 is a blank).
std::string LocalRowUtf8(const ScreenCopy& screen, int row) {
  std::string text;
  for (int column = 1; column <= 80; ++column) {
    uint8_t code = screen.Char(column, row);
    text += code == 0 ? std::string(" ") : pc::EncodeUtf8(pc::Cp437ToUnicode(code));
  }
  return text;
}

// One moment of the visit: the local screen and everything the caller had received by then.
struct Moment {
  std::string what;
  ScreenCopy local;
  std::string received;
  int sysopOnlyRow = 0;  // a row that the door writes on the local screen alone
  int scrolledMore = 0;  // lines the sysop's 23-row window has scrolled more than the caller's
};

class Visit {
 public:
  explicit Visit(const tbtest::DoorRun& run) : s(run) {}

  void SnapshotAt(int64_t ms, const std::string& what, int sysopOnlyRow = 0,
                  int scrolledMore = 0) {
    s.host().ActionAt(ms, [this, what, sysopOnlyRow, scrolledMore] {
      moments.push_back(Moment{what, tbtest::CopyScreen(s), s.CallerReceived(), sysopOnlyRow,
                               scrolledMore});
    });
  }

  void Run() { ASSERT_EQ(tbtest::RunPager(s), 0); }

  void ExpectSameCellsOnBothSides() {
    std::vector<std::string> streams;
    for (const Moment& m : moments) streams.push_back(m.received);
    std::vector<std::vector<std::string>> vt = tbtest::VtScreens(streams);
    ASSERT_EQ(vt.size(), moments.size());
    for (size_t i = 0; i < moments.size(); ++i) {
      const Moment& m = moments[i];
      ASSERT_EQ(vt[i].size(), 25u) << m.what;
      for (int row = 1; row <= 23; ++row) {
        if (row == m.sysopOnlyRow) continue;
        EXPECT_EQ(vt[i][row - 1 + m.scrolledMore], LocalRowUtf8(m.local, row))
            << m.what << ", row " << row;
      }
    }
  }

  DoorScenario s;
  std::vector<Moment> moments;
};

TEST(VtCaller, EveryScreenOfAVisitLandsOnTheSysopsCells) {
  // A priority caller, so that the menu carries the PRIORITY USER label.
  Visit v(tbtest::RemotePagerRun());
  tbtest::MakeMessageFolders(v.s);
  tbtest::WriteFile(v.s.pc().HostPath("priority.txt"), "John Q Public\r\n");
  tbtest::WriteFile(v.s.pc().HostPath("sysop.bul"),
                    "\x1b[1;33mWelcome\x1b[0m to the \x1b[36mToll Booth\r\n"
                    "Line two of the bulletin\r\n");
  v.SnapshotAt(15000, "the menu");

  v.s.line().BytesAt(20000, "P");
  // Row 19 carries the prompt for the sysop during the page cycles; the caller never gets it.
  v.SnapshotAt(23000, "paging", 19);
  v.SnapshotAt(60000, "no answer");  // 29 cycles of 0.95 s are over by then
  v.s.line().BytesAt(61000, "x");
  v.SnapshotAt(65000, "the menu after no answer");

  v.s.line().BytesAt(70000, "L");
  v.SnapshotAt(71000, "the recipient question");
  v.s.line().BytesAt(72000, "1");
  v.s.line().BytesAt(74000, "Hello sysop\rsecond line");
  v.SnapshotAt(76000, "message entry");
  v.s.line().BytesAt(78000, "\r/S\r");
  v.SnapshotAt(85000, "the menu after the message");

  v.s.line().BytesAt(90000, "B");
  v.SnapshotAt(92000, "bulletin");
  v.s.line().BytesAt(94000, " ");

  v.s.line().BytesAt(100000, "P");
  v.s.host().ExtendedKeyAt(102000, door::kScanF10);
  v.s.host().TextAt(104000, "Hi there, what can I do?\r");
  v.s.line().BytesAt(106000, "just saying hello");
  v.SnapshotAt(108000, "chat");
  v.s.host().KeyAt(110000, pc::KeyPair{27, 0x01});
  v.SnapshotAt(112000, "the menu after the chat");

  v.s.line().BytesAt(120000, "Q");
  // While the door says goodbye, before it hangs up. "Returning To" is written on row 23 and
  // three line ends follow: they scroll the sysop's window three times, and the caller's
  // terminal, which has rows 24 and 25 below it, once (an ANSI-BBS terminal does the same).
  v.SnapshotAt(120500, "quit", 0, 2);
  v.Run();
  ASSERT_EQ(v.moments.size(), 11u);  // every snapshot was taken
  v.ExpectSameCellsOnBothSides();
}

TEST(VtCaller, TheRefusalScreenLandsOnTheSysopsCells) {
  Visit v(tbtest::RemotePagerRun(tbtest::PagerConfig("N")));
  v.SnapshotAt(15000, "the menu");
  v.s.line().BytesAt(20000, "P");
  v.SnapshotAt(22000, "refusal");
  v.s.line().BytesAt(24000, "x");
  v.SnapshotAt(26000, "the menu after the refusal");
  v.s.line().BytesAt(30000, "Q");
  v.Run();
  ASSERT_EQ(v.moments.size(), 3u);
  v.ExpectSameCellsOnBothSides();
}

}  // namespace
