// The door's start-up on a simulated PC: a DOOR.SYS caller on COM2 with the port locked at a
// higher speed, and a local logon; both end with the status line drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/core/port_log.h"
#include "platform/devices/ports.h"
#include "platform/devices/uart_registers.h"
#include "support/door_scenario.h"
#include "support/setup_fixtures.h"

namespace {

using tbtest::DoorRun;
using tbtest::DoorScenario;

constexpr uint16_t kCom2LineControl = pc::uart::kComBase[1] + pc::uart::kLineControl;

// What the start-up left behind, taken before the program ends and its exit handler tidies up.
struct AfterStartup {
  std::string sent;
  std::string row1, row24, row25;
  int cursorColumn = 0, cursorRow = 0;
  int windowTop = 0, windowBottom = 0;
};

AfterStartup RunStartup(DoorScenario& s) {
  AfterStartup after;
  s.Run([&] {
    if (s.pc().HasLine()) after.sent = s.line().Sent();
    after.row1 = s.Row(1);
    after.row24 = s.Row(24);
    after.row25 = s.Row(25);
    after.cursorColumn = s.CursorColumn();
    after.cursorRow = s.CursorRow();
    after.windowTop = con::gConsole.winY1;
    after.windowBottom = con::gConsole.winY2;
  });
  return after;
}

// The divisor latch writes in the port log: DLAB on in the line control register, then the
// divisor's low and high byte.
std::vector<uint16_t> DivisorsWritten(uint16_t base) {
  std::vector<uint16_t> divisors;
  const std::vector<pc::PortAccess>& log = pc::PortLog();
  for (std::size_t i = 0; i + 2 < log.size(); ++i) {
    if (log[i].write && log[i].port == base + pc::uart::kLineControl &&
        (log[i].value & pc::uart::kLcrDlab) && log[i + 1].write &&
        log[i + 1].port == base + pc::uart::kData && log[i + 2].write &&
        log[i + 2].port == base + pc::uart::kIntEnable) {
      divisors.push_back(uint16_t(log[i + 1].value | log[i + 2].value << 8));
    }
  }
  return divisors;
}

TEST(RemoteStartupTest, LockedPortRunsAtTheLockedSpeedAndTheStatusLineShowsTheCaller) {
  DoorRun run;
  run.config = {"GAP", "C:\\DROP", "Test BBS", "Sysop Sam", "19200"};
  run.dropFiles = {{"DOOR.SYS", tbtest::DosLines(tbtest::DoorSysLines())}};  // COM2, 2400
  run.linePort = 2;
  DoorScenario s(run);
  pc::SetPortLogging(true);
  AfterStartup after = RunStartup(s);

  EXPECT_EQ(s.exitCode(), 0);
  // 115200 / 19200: the UART runs at the locked speed, 8 data bits, no parity, 1 stop bit.
  EXPECT_EQ(DivisorsWritten(pc::uart::kComBase[1]), std::vector<uint16_t>{6});
  EXPECT_EQ(s.line().BitsPerSecond(), 19200u);
  EXPECT_EQ(s.line().DataBits(), 8);
  EXPECT_EQ(s.line().Parity(), 'N');
  EXPECT_EQ(s.line().StopBits(), 1);
  const std::vector<pc::PortAccess>& log = pc::PortLog();
  auto lastLineControl = std::find_if(log.rbegin(), log.rend(), [](const pc::PortAccess& a) {
    return a.write && a.port == kCom2LineControl;
  });
  ASSERT_NE(lastLineControl, log.rend());
  EXPECT_EQ(lastLineControl->value, 0x03);

  // Everything of the start-up stays on the local console.
  EXPECT_EQ(after.sent, "");
  // The status line still shows the caller's own speed.
  EXPECT_EQ(after.row25.substr(50, 8), " (2400) ");
  EXPECT_EQ(after.row24.substr(0, 15), " John Q Public ");
  EXPECT_EQ(after.row25.substr(0, 20), " Security Level: 110");
  EXPECT_EQ(after.row25.substr(65, 14), "Time Left : 45");
  // The door's window is rows 1 to 23, the cursor at its top left.
  EXPECT_EQ(after.windowTop, 1);
  EXPECT_EQ(after.windowBottom, 23);
  EXPECT_EQ(after.cursorColumn, 1);
  EXPECT_EQ(after.cursorRow, 1);
}

TEST(RemoteStartupTest, LocalLogonDrawsTheStatusLineWithLocal) {
  DoorRun run;
  run.config = {"GAP", "C:\\DROP", "Test BBS", "Sysop Sam", "19200"};
  run.args = {tbtest::kConfigName, "/L"};
  DoorScenario s(run);
  s.host().TextAt(0, "Sam Sysop\r");
  AfterStartup after = RunStartup(s);

  EXPECT_EQ(s.exitCode(), 0);
  EXPECT_EQ(after.row25.substr(50, 9), " (LOCAL) ");
  EXPECT_EQ(after.row24.substr(0, 11), " Sam Sysop ");
  EXPECT_EQ(after.row24.substr(65, 14), "Time On  :   0");
  EXPECT_EQ(after.row25.substr(65, 14), "Time Left : 60");
  EXPECT_EQ(after.row25.substr(32, 15), "[HOME] For Help");
  EXPECT_EQ(after.windowBottom, 23);
  // The logon's lines were cleared away by the start-up.
  EXPECT_EQ(after.row1, std::string(80, ' '));
}

}  // namespace

namespace {

// The node's number reaches the host from a drop file that gives one, and only from such a one.
TEST(RemoteStartupTest, TheDropFilesNodeNumberIsToldToTheHost) {
  {
    DoorRun run;
    run.config = {"GAP", "C:\\DROP", "Test BBS", "Sysop Sam", "0"};
    run.dropFiles = {{"DOOR.SYS", tbtest::DosLines(tbtest::DoorSysLines())}};  // node 3
    run.linePort = 2;
    DoorScenario s(run);
    RunStartup(s);
    EXPECT_EQ(s.host().NodeNumbers(), std::vector<int>{3});
  }
  {
    DoorRun run;
    run.config = {"RBBS", "C:\\DROP", "Test BBS", "Sysop Sam", "0"};
    run.dropFiles = {{"DORINFO1.DEF",
                      tbtest::DosLines({"Test BBS", "Sysop", "Sam", "COM2", "2400 BAUD,N,8,1", "0",
                                        "John", "Public", "Springfield, IL", "1", "110", "45"})}};
    run.linePort = 2;
    DoorScenario s(run);
    RunStartup(s);
    EXPECT_EQ(s.exitCode(), 0);
    EXPECT_TRUE(s.host().NodeNumbers().empty());  // DORINFO1.DEF has no node number
  }
  {
    DoorRun run;
    run.config = {"GAP", "C:\\DROP", "Test BBS", "Sysop Sam", "0"};
    run.args = {tbtest::kConfigName, "/L"};
    DoorScenario s(run);
    s.host().TextAt(0, "Sam Sysop\r");
    RunStartup(s);
    EXPECT_TRUE(s.host().NodeNumbers().empty());
  }
}

}  // namespace
