// The sysop's log of a whole visit: its start, a page and how it ended (stopped by the caller,
// answered with F10, or no answer), a chat, the bulletin, and the end with how and the exit
// code, each event for the caller of the drop file. A file error names the DOS path, the host
// path and the reason, and the run-time error it ends in names the last failed file call.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "door/control/sysop_keys.h"
#include "support/door_scenario.h"
#include "support/pager_fixtures.h"
#include "support/setup_fixtures.h"
#include "support/temp_dir.h"

namespace {

using tbtest::DoorScenario;

constexpr uint8_t kEsc = 27;
const std::string kStart =
    "start: level 110, 45 minutes, remote on COM2 at 2400 bit/s, drop file GAP C:\\DROP\\DOOR.SYS";

struct VisitCase {
  const char* what;
  std::vector<std::pair<int64_t, std::string>> callerBytes;  // ms, bytes
  std::vector<std::pair<int64_t, uint8_t>> sysopKeys;        // ms, scan code (0: ESC)
  int64_t carrierLostAt;                                     // -1: never
  std::vector<std::string> events;
};

TEST(VisitLog, EachVisitGivesItsEventsInOrder) {
  const VisitCase cases[] = {
      {"Q after a page the caller stops and the bulletin",
       {{20000, "P"}, {30000, "x"}, {40000, "B"}, {45000, " "}, {60000, "Q"}},
       {},
       -1,
       {kStart, "page started", "page not answered (the caller stopped it)",
        "bulletin asked for, but there is none", "end: Q, exit code 0"}},
      {"a page answered with F10, a chat, F9",
       {{20000, "P"}},
       {{25000, door::kScanF10}, {30000, 0}, {40000, door::kScanF9}},
       -1,
       {kStart, "page started", "page answered (F10)", "chat started", "chat ended",
        "end: F9, exit code 0"}},
      {"a page with no answer, then Q",
       {{20000, "P"}, {100000, "x"}, {110000, "Q"}},
       {},
       -1,
       {kStart, "page started", "page not answered (no answer)", "end: Q, exit code 0"}},
      {"a sysop key after a page that opens no chat",
       {{20000, "P"}, {40000, "Q"}},
       {{25000, door::kScanF7}},
       -1,
       {kStart, "page started", "page not answered", "end: Q, exit code 0"}},
      {"the carrier lost", {}, {}, 20000, {kStart, "end: carrier lost, exit code 0"}},
      {"three idle minutes", {}, {}, -1, {kStart, "end: inactivity, exit code 0"}},
  };
  for (const VisitCase& c : cases) {
    DoorScenario s(tbtest::RemotePagerRun());
    for (const auto& [ms, bytes] : c.callerBytes) s.line().BytesAt(ms, bytes);
    for (const auto& [ms, scan] : c.sysopKeys) {
      if (scan == 0) {
        s.host().KeyAt(ms, pc::KeyPair{kEsc, 0x01});
      } else {
        s.host().ExtendedKeyAt(ms, scan);
      }
    }
    if (c.carrierLostAt >= 0) s.line().CarrierAt(c.carrierLostAt, false);
    ASSERT_EQ(tbtest::RunPager(s), 0) << c.what;
    EXPECT_EQ(s.host().SysopLogLines(), c.events) << c.what;
    for (const pc::SysopEvent& event : s.host().SysopEvents()) {
      EXPECT_EQ(event.caller, "John Q Public") << c.what << ": " << event.text;
      EXPECT_EQ(event.kind, pc::SysopEvent::Kind::Event) << c.what << ": " << event.text;
    }
  }
}

TEST(VisitLog, AFileErrorNamesBothPathsAndTheRunTimeErrorNamesIt) {
  DoorScenario s(tbtest::RemotePagerRun());
  tbtest::MakeMessageFolders(s);
  // A read-only display file: DOS refuses to open it for writing, whoever the host user is.
  std::string display = s.pc().HostPath(tbtest::DisplayFilePath("1"));
  tbtest::WriteFile(display, "an older message\r\n");
  ASSERT_EQ(chmod(display.c_str(), 0444), 0);
  s.line().BytesAt(20000, "L");
  s.line().BytesAt(25000, "1");
  s.line().BytesAt(30000, "just a line\r/S\r");
  int code = tbtest::RunPager(s);
  std::vector<std::string> problems;
  for (const pc::SysopEvent& event : s.host().SysopEvents()) {
    if (event.kind == pc::SysopEvent::Kind::Problem) problems.push_back(event.text);
  }
  const std::string fileError = "open c:\\tribbs\\display\\1.bbs (" + display + "): access denied";
  ASSERT_FALSE(problems.empty());
  EXPECT_EQ(problems[0], "file error: " + fileError);
  if (code == 5) {
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[1].find("run-time error 5 at "), 0u) << problems[1];
    EXPECT_NE(problems[1].find("; the last failed file call: " + fileError), std::string::npos)
        << problems[1];
    EXPECT_EQ(s.host().SysopLogLines().back(), "end: error, exit code 5");
  }
  for (const std::string& line : s.host().SysopLogLines()) {
    EXPECT_EQ(line.find("just a line"), std::string::npos) << "the caller's text: " << line;
  }
}

}  // namespace
