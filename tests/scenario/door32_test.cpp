// A BBS that starts the door with DOOR32.SYS: the caller's socket it names becomes COM1's line
// once the file is read, the caller's details reach the status line, and a handle that names
// nothing ends the door with a clear line and a non-zero code before the caller gets a byte.
// A line the machine's settings put on COM1 carries the caller whatever the file says.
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

DoorRun Door32Run(const std::vector<std::string>& lines, const std::string& keyword = "door32",
                  const std::string& fileName = "Door32.Sys") {
  DoorRun run;
  run.config = tbtest::PagerConfig();
  run.config[0] = keyword;
  run.dropFiles = {{fileName, tbtest::DosLines(lines)}};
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

// The forms BBSes write, each bringing the caller to the menu on COM1 at the speed shown.
struct Form {
  const char* name;
  std::vector<std::string> lines;
  const char* fileName;
  int lineHandle;  // the handle the caller is attached by; -1: on COM1 from the settings
  uint32_t bitsPerSecond;
  const char* statusSpeed;
};

class Door32Forms : public ::testing::TestWithParam<Form> {};

TEST_P(Door32Forms, BringTheCallerToTheMenu) {
  const Form& f = GetParam();
  DoorRun run = Door32Run(f.lines, "DOOR32", f.fileName);
  run.lineHandle = f.lineHandle;
  if (f.lineHandle < 0) run.linePort = 1;
  DoorScenario s(run);
  s.line().BytesAt(15000, "Q");
  tbtest::ScreenCopy atStart;
  s.host().ActionAt(10000, [&] { atStart = tbtest::CopyScreen(s); });
  EXPECT_EQ(tbtest::RunPager(s), 0);
  EXPECT_NE(s.CallerText().find(")age Sysop"), std::string::npos) << "the caller sees the menu";
  EXPECT_NE(s.CallerText().find("Returning To"), std::string::npos) << "and their Q is taken";
  EXPECT_EQ(s.line().BitsPerSecond(), f.bitsPerSecond);
  EXPECT_NE(atStart.Text(40, 25, 25).find(f.statusSpeed), std::string::npos)
      << atStart.Text(40, 25, 25);
}

INSTANTIATE_TEST_SUITE_P(
    Handles, Door32Forms,
    ::testing::Values(
        // A stdio door of some BBSes: handle 0, the file name in lower case.
        Form{"HandleZeroAtTopSpeed", Door32Lines("2", "0", "115200"), "door32.sys", 0, 115200,
             "(115200)"},
        Form{"HandleZeroWithoutASpeed", Door32Lines("2", "0", "0"), "door32.sys", 0, 38400,
             "(38400)"},
        // With TOLLBELL_COM1 set, the handle is not looked at, however it reads.
        Form{"NoHandleAndTheLineSet", Door32Lines("2", "-1"), "DOOR32.SYS", -1, 57600, "(57600)"},
        Form{"NoSerialHandleAndTheLineSet", Door32Lines("1", "-1"), "DOOR32.SYS", -1, 57600,
             "(57600)"},
        Form{"HandleBeyondSixteenBitsAndTheLineSet", Door32Lines("2", "65536"), "DOOR32.SYS", -1,
             57600, "(57600)"},
        Form{"HandleThatNamesNothingAndTheLineSet", Door32Lines("2", "99"), "DOOR32.SYS", -1, 57600,
             "(57600)"},
        // A BBS that writes comm type 0 for every caller: the line set for COM1 has the caller.
        Form{"CommTypeLocalAndTheLineSet", Door32Lines("0", "0", "0"), "door32.sys", -1, 38400,
             "(38400)"},
        Form{"UnknownCommTypeAndTheLineSet", Door32Lines("5", "-1"), "DOOR32.SYS", -1, 57600,
             "(57600)"}),
    [](const ::testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

// A caller on the line set for COM1 whom the file calls local is still watched for the carrier.
TEST(Door32, ACallerTheFileCallsLocalHangsUpOnTheLineSet) {
  DoorRun run = Door32Run(Door32Lines("0", "0", "0"));
  run.lineHandle = -1;
  run.linePort = 1;
  DoorScenario s(run);
  s.line().CarrierAt(15000, false);
  EXPECT_EQ(tbtest::RunPager(s), 0);
  EXPECT_NE(s.CallerText().find(")age Sysop"), std::string::npos);
  EXPECT_LT(s.ElapsedMs(), 20000) << "the door ends soon after the hang-up";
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
  // A long line goes on on the next row.
  EXPECT_EQ((s.Row(1) + s.Row(2)).substr(0, c.report.size()), c.report);
  EXPECT_EQ(s.CallerReceived(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Handles, Door32Refused,
    ::testing::Values(
        BadHandle{"SocketThatIsNotOpen", Door32Lines("2", "9"), 6,
                  "\xfe ERROR: C:\\DROP\\DOOR32.SYS: socket handle 9 is not an open connection!"},
        BadHandle{
            "SerialDeviceThatIsNotOpen", Door32Lines("1", std::to_string(kSocket)), 6,
            "\xfe ERROR: C:\\DROP\\DOOR32.SYS: serial handle 7 is not an open serial device!"},
        BadHandle{"HandleBeyondSixteenBits", Door32Lines("2", "70000"), 6,
                  "\xfe ERROR: C:\\DROP\\DOOR32.SYS: socket handle 70000 is not an open "
                  "connection!"},
        BadHandle{"NoSocketHandle", Door32Lines("2", "-1"), 6,
                  "\xfe ERROR: C:\\DROP\\DOOR32.SYS: the BBS passed no connection (socket "
                  "handle -1); for a caller on standard input and output, set "
                  "TOLLBELL_COM1=stdio!"},
        BadHandle{"NegativeSerialHandle", Door32Lines("1", "-5"), 6,
                  "\xfe ERROR: C:\\DROP\\DOOR32.SYS: the BBS passed no connection (serial "
                  "handle -5); for a caller on standard input and output, set "
                  "TOLLBELL_COM1=stdio!"},
        BadHandle{"UnknownCommType", Door32Lines("5", std::to_string(kSocket)), 1,
                  "\xfe ERROR: C:\\DROP\\DOOR32.SYS: unknown comm type 5 (0, 1 or 2)!"}),
    [](const ::testing::TestParamInfo<BadHandle>& info) { return std::string(info.param.name); });

}  // namespace
