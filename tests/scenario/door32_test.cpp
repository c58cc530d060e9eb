// A BBS that starts the door with DOOR32.SYS: the caller's socket it names becomes COM1's line
// once the file is read, the caller's details reach the status line, and a handle that names
// nothing ends the door with a clear line and a non-zero code before the caller gets a byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/door_scenario.h"
#include "support/pager_fixtures.h"
#include "support/setup_fixtures.h"

namespace {

using tbtest::DoorRun;
using tbtest::DoorScenario;

constexpr int kSocket = 7;  // the handle the simulated PC attaches the scripted caller by

// Comm type, handle, speed, BBS, record, real name, alias, level, minutes, emulation, node.
std::vector<std::string> Door32Lines(const std::string& commType, const std::string& handle,
                                     const std::string& speed = "57600") {
  return {commType, handle, speed, "Mystic BBS 1.12", "12", "John Q Public", "Johnny", "80", "45",
          "1",      "3"};
}

DoorRun Door32Run(const std::vector<std::string>& lines, const std::string& keyword = "door32") {
  DoorRun run;
  run.config = tbtest::PagerConfig();
  run.config[0] = keyword;
  run.dropFiles = {{"Door32.Sys", tbtest::DosLines(lines)}};
  run.lineHandle = kSocket;
  return run;
}

TEST(Door32, TheSocketItNamesIsTheCallersLine) {
  DoorScenario s(Door32Run(Door32Lines("2", std::to_string(kSocket))));
  s.line().BytesAt(15000, "Q");
  tbtest::ScreenCopy atStart;
  s.host().ActionAt(10000, [&] { atStart = tbtest::CopyScreen(s); });
  EXPECT_EQ(tbtest::RunPager(s), 0);

  EXPECT_NE(s.CallerText().find(")age Sysop"), std::string::npos) << "the caller sees the menu";
  EXPECT_NE(s.CallerText().find("Returning To"), std::string::npos);
  EXPECT_EQ(s.line().BitsPerSecond(), 57600u) << "the port runs at the file's speed";
  EXPECT_TRUE(s.line().Dtr());
  EXPECT_EQ(atStart.Text(2, 24, 14), "John Q Public ");
  EXPECT_EQ(atStart.Text(2, 25, 18), "Security Level: 80");
  EXPECT_EQ(atStart.Text(52, 25, 7), "(57600)");
  EXPECT_EQ(atStart.Text(66, 25, 14), "Time Left : 45");
}

// A BBS on a socket may write no speed; the caller is remote all the same.
TEST(Door32, ACallerOnASocketWithoutASpeedIsStillRemote) {
  DoorScenario s(Door32Run(Door32Lines("2", std::to_string(kSocket), "0")));
  s.line().BytesAt(15000, "Q");
  EXPECT_EQ(tbtest::RunPager(s), 0);
  EXPECT_NE(s.CallerText().find(")age Sysop"), std::string::npos);
  EXPECT_EQ(s.line().BitsPerSecond(), 38400u);
}

// A line the machine was set up with (TOLLBELL_COM1) stays; the handle is not looked at.
TEST(Door32, ALineAlreadyOnComOneWins) {
  DoorRun run = Door32Run(Door32Lines("2", "99"));
  run.lineHandle = -1;
  run.linePort = 1;
  DoorScenario s(run);
  s.line().BytesAt(15000, "Q");
  EXPECT_EQ(tbtest::RunPager(s), 0);
  EXPECT_NE(s.CallerText().find(")age Sysop"), std::string::npos);
}

TEST(Door32, CommTypeZeroIsALocalCaller) {
  DoorScenario s(Door32Run(Door32Lines("0", "0")));
  s.host().TextAt(15000, "Q");
  tbtest::ScreenCopy atStart;
  s.host().ActionAt(10000, [&] { atStart = tbtest::CopyScreen(s); });
  EXPECT_EQ(tbtest::RunPager(s), 0);
  EXPECT_EQ(s.CallerReceived(), "") << "nothing goes to a line that was never attached";
  EXPECT_EQ(atStart.Text(52, 25, 7), "(LOCAL)");
  EXPECT_EQ(atStart.Text(2, 24, 14), "John Q Public ");
}

struct BadHandle {
  const char* name;
  std::vector<std::string> lines;
  int exitCode;
  std::string report;
};

class Door32Refused : public ::testing::TestWithParam<BadHandle> {};

TEST_P(Door32Refused, EndsWithTheLineAndTheCode) {
  const BadHandle& c = GetParam();
  DoorScenario s(Door32Run(c.lines));
  EXPECT_EQ(tbtest::RunPager(s), c.exitCode);
  EXPECT_EQ(s.Row(1).substr(0, c.report.size()), c.report);
  EXPECT_EQ(s.CallerReceived(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Handles, Door32Refused,
    ::testing::Values(
        BadHandle{"SocketThatIsNotOpen", Door32Lines("2", "9"), 6,
                  "\xfe ERROR: C:\\DROP\\DOOR32.SYS: socket handle 9 is not an open connection!"},
        BadHandle{"SerialDeviceThatIsNotOpen", Door32Lines("1", std::to_string(kSocket)), 6,
                  "\xfe ERROR: C:\\DROP\\DOOR32.SYS: serial handle 7 is not an open serial device!"},
        BadHandle{"HandleBeyondSixteenBits", Door32Lines("2", "70000"), 6,
                  "\xfe ERROR: C:\\DROP\\DOOR32.SYS: socket handle 70000 is not an open "
                  "connection!"},
        BadHandle{"UnknownCommType", Door32Lines("5", std::to_string(kSocket)), 1,
                  "\xfe ERROR: C:\\DROP\\DOOR32.SYS: unknown comm type 5 (0, 1 or 2)!"}),
    [](const ::testing::TestParamInfo<BadHandle>& info) { return std::string(info.param.name); });

}  // namespace
