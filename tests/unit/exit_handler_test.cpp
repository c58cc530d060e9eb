#include "door/control/exit_handler.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "door/comm/serial_driver.h"
#include "door/control/status_line.h"
#include "door/core/door_info.h"
#include "platform/core/program.h"
#include "support/door_scenario.h"
#include "support/fresh_door.h"
#include "support/sim_pc.h"

namespace {

using tbtest::SimPc;
using tbtest::WithoutColours;

bool gEarlierHandlerRan = false;
void EarlierHandler() { gEarlierHandlerRan = true; }

const std::string kLongBlock = std::string(41, ' ') + "\r\n" + std::string(54, ' ') + "\r\n";
const std::string kShortBlock = std::string(11, ' ') + "\r\n" + std::string(54, ' ') + "\r\n";

// The door as it stands when the program ends: window rows 1-23 filled with 'x' so that the
// blank closing block shows, the status line drawn, the cursor at column 1 of row 10, and an
// earlier exit handler that the door's handler must not hand on to.
class ExitHandlerTest : public ::testing::Test {
 protected:
  ExitHandlerTest() : pc_(LineOnCom2()) {}

  static tbtest::SimPcOptions LineOnCom2() {
    tbtest::SimPcOptions options;
    options.linePort = 2;
    return options;
  }

  void SetUp() override {
    tbtest::FreshDoor();
    gEarlierHandlerRan = false;
    door::gDoor.UserName = "John Q Public";
    door::gDoor.ConfigOk = true;
  }

  void Remote(int32_t baud) {
    door::gDoor.BaudRate = baud;
    door::gDoor.ComPortNumber = 2;
    door::ComOpen(2);
    door::ComConfigure(baud, 8, 0, 1);
  }

  int EndProgram(int exitCode = 0) {
    return tbtest::RunAsProgram([this, exitCode] {
      con::ConInit();
      con::ConSetAttr(0x1E);
      con::ConWindow(1, 1, 80, 23);
      for (int row = 1; row <= 23; ++row) {
        con::ConGotoXY(1, row);
        con::ConWriteStr(std::string(row == 23 ? 79 : 80, 'x'));
      }
      door::DrawStatusLine(true);
      con::ConGotoXY(1, 10);
      pc::SetExitProc(EarlierHandler);
      pc::SetExitProc(door::DoorExitHandler);
      con::ConDelay(50);  // line events scripted for the start reach the UART
      startMicros_ = pc_.ElapsedMicros();
      pc::Halt(exitCode);
    });
  }

  int64_t HandlerMillis() const { return (pc_.ElapsedMicros() - startMicros_) / 1000; }

  // Number of leading blanks of a row of the door's window.
  int LeadingBlanks(int row) const {
    std::string text = pc_.RowText(row);
    return int(text.find_first_not_of(' '));
  }

  void ExpectTidyConsole() {
    for (int row = 24; row <= 25; ++row) {
      EXPECT_EQ(pc_.RowText(row), std::string(80, ' ')) << "row " << row;
      for (int column = 1; column <= 80; ++column) {
        ASSERT_EQ(pc_.AttrAt(column, row), 0x07) << column << "," << row;
      }
    }
    EXPECT_EQ(pc_.CursorColumn(), 1);
    EXPECT_EQ(pc_.CursorRow(), 24);
    EXPECT_EQ(con::ConGetAttr(), 0x07);
    EXPECT_FALSE(door::gComPort.PortOpen);
    EXPECT_FALSE(gEarlierHandlerRan);
  }

  SimPc pc_;
  int64_t startMicros_ = 0;
};

TEST_F(ExitHandlerTest, LocalRunShowsTheClosingBlockOnTheLocalScreenAndPauses) {
  EXPECT_EQ(EndProgram(), 0);

  // 11 + 30 blanks from column 1 of row 10, then 54 blanks on the next row.
  EXPECT_EQ(LeadingBlanks(10), 41);
  EXPECT_EQ(LeadingBlanks(11), 54);
  EXPECT_EQ(pc_.RowText(12), std::string(80, 'x'));
  EXPECT_GE(HandlerMillis(), 2000);
  EXPECT_LT(HandlerMillis(), 2100);
  EXPECT_TRUE(pc_.line().Sent().empty());
  ExpectTidyConsole();
}

// A file error ends the program with its number; the handler leaves that code alone.
TEST_F(ExitHandlerTest, KeepsTheExitCodeOfAFileError) {
  EXPECT_EQ(EndProgram(5), 5);
  EXPECT_EQ(LeadingBlanks(10), 41);
  ExpectTidyConsole();
}

TEST_F(ExitHandlerTest, RejectedConfigurationGivesTheShortBlock) {
  door::gDoor.ConfigOk = false;
  EXPECT_EQ(EndProgram(), 0);

  EXPECT_EQ(LeadingBlanks(10), 11);
  EXPECT_EQ(LeadingBlanks(11), 54);
  EXPECT_GE(HandlerMillis(), 2000);
  ExpectTidyConsole();
}

struct RemoteCase {
  bool configOk;
  bool ansi;
  std::string block;
};

class ExitHandlerRemoteTest : public ExitHandlerTest,
                              public ::testing::WithParamInterface<RemoteCase> {};

TEST_P(ExitHandlerRemoteTest, CallerReceivesTheClosingBlockBeforeThePortCloses) {
  const RemoteCase& c = GetParam();
  door::gDoor.ConfigOk = c.configOk;
  door::gDoor.AnsiEnabled = c.ansi;
  Remote(2400);
  EXPECT_EQ(EndProgram(), 0);

  const std::string& sent = pc_.line().Sent();
  EXPECT_EQ(WithoutColours(sent), c.block);
  if (c.ansi) {
    EXPECT_EQ(sent.substr(sent.size() - 10), "\x1b[0;37;40m");
  } else {
    EXPECT_EQ(sent, c.block);
  }
  // The pause comes after the last line end of the block.
  int64_t lastLineEnd = pc_.line().SentTimes()[sent.rfind('\n')];
  EXPECT_GE(pc_.ElapsedMicros() - lastLineEnd, 2000 * 1000);
  // Given back without hanging up: DTR stays on, RTS goes off.
  EXPECT_TRUE(pc_.line().Dtr());
  EXPECT_FALSE(pc_.line().Rts());
  ExpectTidyConsole();
  EXPECT_FALSE(pc_.host().CallerGoneReported());
}

INSTANTIATE_TEST_SUITE_P(Forms, ExitHandlerRemoteTest,
                         ::testing::Values(RemoteCase{true, true, kLongBlock},
                                           RemoteCase{true, false, kLongBlock},
                                           RemoteCase{false, true, kShortBlock},
                                           RemoteCase{false, false, kShortBlock}),
                         [](const auto& info) {
                           return std::string(info.param.configOk ? "ConfigOk" : "ConfigRejected") +
                                  (info.param.ansi ? "Ansi" : "Plain");
                         });

TEST_F(ExitHandlerTest, LostCarrierEndsQuietly) {
  pc_.line().CarrierAt(0, false);
  Remote(2400);
  EXPECT_EQ(EndProgram(), 0);

  // No closing block; only the colour goes back to light grey on black.
  EXPECT_EQ(pc_.line().Sent(), "\x1b[0;37;40m");
  EXPECT_EQ(pc_.RowText(10), std::string(80, 'x'));
  EXPECT_LT(HandlerMillis(), 100);
  ExpectTidyConsole();
  // Whoever watches the node hears that the caller hung up.
  EXPECT_TRUE(pc_.host().CallerGoneReported());
}

// A set-up failure after a drop file gave a speed but before the port was opened: there is
// nobody on the line, so the block goes to the local screen as in a local run.
TEST_F(ExitHandlerTest, SpeedWithoutAnOpenPortCountsAsLocal) {
  door::gDoor.BaudRate = 2400;
  door::gDoor.ComPortNumber = 2;
  EXPECT_EQ(EndProgram(), 0);

  EXPECT_EQ(LeadingBlanks(10), 41);
  EXPECT_EQ(LeadingBlanks(11), 54);
  EXPECT_GE(HandlerMillis(), 2000);
  EXPECT_TRUE(pc_.line().Sent().empty());
  EXPECT_FALSE(pc_.line().Dtr());  // the port was left alone
  ExpectTidyConsole();
}

}  // namespace
