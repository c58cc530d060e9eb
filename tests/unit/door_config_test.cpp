// Start-up of the door: the command line, lines 1 to 5 of the configuration file, the local
// logon, the choice of drop file, the interrupt-line argument and the console left behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "door/comm/screen_copy.h"
#include "door/comm/serial_driver.h"
#include "door/control/sysop_keys.h"
#include "door/core/door_info.h"
#include "door/setup/setup_failure.h"
#include "door/startup/door_startup.h"
#include "platform/core/program.h"
#include "support/fresh_door.h"
#include "support/setup_fixtures.h"
#include "support/sim_pc.h"
#include "support/temp_dir.h"

namespace {

using door::gDoor;
using tbtest::DosLines;

constexpr const char* kConfigName = "DOOR.CFG";

std::vector<std::string> Config(const std::string& keyword, const std::string& dropPath,
                                const std::string& lockedBaud) {
  return {keyword, dropPath, "The Toll Booth", "Sysop Sam", lockedBaud};
}

class DoorConfigTest : public ::testing::Test {
 protected:
  // A PC whose door was started with these arguments (after the program's own name).
  void Boot(const std::vector<std::string>& arguments, tbtest::SimPcOptions options = {}) {
    options.commandLine = {"C:\\TOLLBELL.EXE"};
    options.commandLine.insert(options.commandLine.end(), arguments.begin(), arguments.end());
    pc_.reset();  // one machine at a time
    pc_ = std::make_unique<tbtest::SimPc>(options);
    tbtest::FreshDoor();
    con::ConInit();
  }

  void WriteConfig(const std::vector<std::string>& lines) { Write(kConfigName, DosLines(lines)); }
  void WriteDoorSys(const std::string& relative) {
    Write(relative, DosLines(tbtest::DoorSysLines()));
  }
  void Write(const std::string& relative, const std::string& bytes) {
    tbtest::WriteFile(pc_->HostPath(relative), bytes);
  }

  std::string Row(int row) const { return tbtest::ScreenRow(*pc_, row); }

  // A start-up that must end the program with a report: the two bells, the line on the first
  // row, the set-up failure's exit code, the line in the sysop's log followed by the end, and
  // the door's exit handler has cleared the status rows.
  void ExpectStartupReport(const std::string& line, int row = 1) {
    EXPECT_EQ(tbtest::RunAsProgram(door::DoorStartup), door::kExitSetupFailure);
    EXPECT_EQ(Row(row), line);
    // A failure to find or open a file has the file error in front (see below).
    std::vector<pc::SysopEvent> events;
    for (const pc::SysopEvent& event : pc_->host().SysopEvents()) {
      if (event.kind != pc::SysopEvent::Kind::Problem) events.push_back(event);
    }
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].text, line);
    EXPECT_EQ(events[0].kind, pc::SysopEvent::Kind::SetupFailure);
    EXPECT_EQ(events[1].text, "end: set-up failure, exit code 78");
    EXPECT_EQ(pc_->Tones().size(), 2u) << "two bells";
    EXPECT_EQ(Row(24), "");
    EXPECT_EQ(Row(25), "");
    // The handler's last step leaves the cursor at the top of the cleared status rows.
    EXPECT_EQ(pc_->CursorColumn(), 1);
    EXPECT_EQ(pc_->CursorRow(), 24);
  }

  // A start-up that must succeed; it runs outside the program frame so that the exit handler
  // does not clear what it leaves behind.
  void StartupMustSucceed() {
    try {
      door::DoorStartup();
    } catch (const pc::ProgramEnd& end) {
      FAIL() << "the start-up ended the program with code " << end.code << "; row 1: " << Row(1);
    }
  }

  // Reads the configuration alone, so that its lines stay on the screen.
  void ReadConfigMustSucceed() {
    try {
      door::ReadDoorConfig();
    } catch (const pc::ProgramEnd& end) {
      FAIL() << "the configuration ended the program with code " << end.code
             << "; row 1: " << Row(1);
    }
  }

  std::unique_ptr<tbtest::SimPc> pc_;
};

TEST_F(DoorConfigTest, NoArgument) {
  Boot({});
  ExpectStartupReport("\xfe ERROR: Config file name not specified on command line!");
  EXPECT_FALSE(gDoor.ConfigOk);
}

TEST_F(DoorConfigTest, ConfigurationFileThatCannotBeOpened) {
  Boot({"c:\\nodes\\missing.cfg"});
  ExpectStartupReport("\xfe ERROR: Unable to open file 'c:\\nodes\\missing.cfg'!");
  EXPECT_FALSE(gDoor.ConfigOk);
  EXPECT_GE(pc_->ElapsedMicros(), int64_t{2000} * 1000) << "the closing block's pause";
}

// After the line, the sysop (and only the sysop: not the screen the caller may share) is told
// which host folder drive C: is and how to name the file; a file that opens gets no such word.
TEST_F(DoorConfigTest, AConfigurationFileNotFoundTellsTheSysopHowToNameIt) {
  Boot({"/srv/tollbell/door.cfg"});
  ExpectStartupReport("\xfe ERROR: Unable to open file '/srv/tollbell/door.cfg'!");
  const std::string hint = "drive C: is the host folder " + pc_->drive().path() +
                           " (TOLLBELL_DRIVE_C sets it): name the file by a DOS name on a drive "
                           "(door.cfg or C:\\door.cfg is " +
                           pc_->HostPath("door.cfg") +
                           ") or by the absolute host path of a file that exists";
  EXPECT_EQ(pc_->host().StandardErrorText(), "tollbell: " + hint + "\n");
  EXPECT_EQ(Row(2), "") << "nothing more on the screen";
  const auto& events = pc_->host().SysopEvents();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[1].kind, pc::SysopEvent::Kind::SetupFailure);
  EXPECT_EQ(events[2].text, hint);
  EXPECT_EQ(events[2].kind, pc::SysopEvent::Kind::Problem);

  Boot({kConfigName});
  WriteConfig(Config("NONE", "C:\\BBS", "0"));
  EXPECT_EQ(tbtest::RunAsProgram(door::DoorStartup), door::kExitSetupFailure);
  EXPECT_EQ(pc_->host().StandardErrorText(), "") << "the file opened";
}

TEST_F(DoorConfigTest, Line5OfLettersIsAConfigurationError) {
  Boot({kConfigName});
  WriteConfig(Config("GAP", "C:\\BBS", "fast"));
  WriteDoorSys("BBS/door.sys");
  ExpectStartupReport("\xfe Error in configuration file 'DOOR.CFG'!");
  EXPECT_FALSE(gDoor.ConfigOk);
  EXPECT_EQ(gDoor.UserName, "") << "no drop file is read";
}

TEST_F(DoorConfigTest, KeywordWithATrailingBlankIsNoBbsType) {
  Boot({kConfigName});
  WriteConfig(Config("GAP ", "C:\\BBS", "0"));
  WriteDoorSys("BBS/door.sys");
  ExpectStartupReport("\xfe Error in configuration--invalid BBS type 'GAP '!");
  EXPECT_FALSE(gDoor.ConfigOk);
}

TEST_F(DoorConfigTest, UnknownKeywordIsShownUpperCased) {
  Boot({kConfigName});
  WriteConfig(Config("wildcat!", "C:\\BBS", "0"));
  ExpectStartupReport("\xfe Error in configuration--invalid BBS type 'WILDCAT!'!");
  EXPECT_FALSE(gDoor.ConfigOk);
}

TEST_F(DoorConfigTest, EmptyConfigurationIsNoBbsType) {
  Boot({kConfigName});
  Write(kConfigName, "");
  ExpectStartupReport("\xfe Error in configuration--invalid BBS type ''!");
}

TEST_F(DoorConfigTest, MissingDropFileKeepsTheConfigurationAccepted) {
  Boot({kConfigName});
  WriteConfig(Config("GAP", "c:\\bbs", "0"));
  ExpectStartupReport("\xfe ERROR: C:\\BBS\\DOOR.SYS not found!");
  EXPECT_TRUE(gDoor.ConfigOk);
  EXPECT_EQ(gDoor.DropPath, "c:\\bbs\\");
}

// The sysop's log has the file the door looked for: its DOS path, the host path and the reason,
// in front of the set-up failure's line.
TEST_F(DoorConfigTest, AFileNotFoundIsLoggedWithItsHostPath) {
  struct Case {
    std::vector<std::string> arguments;
    bool writeConfig;
    const char* dosPath;
    const char* hostName;  // below the drive's root; empty: the path does not resolve
    const char* reason;
  };
  const Case cases[] = {
      {{kConfigName},
       true,
       "open for reading C:\\BBS\\door.sys",
       "BBS/door.sys",
       "No such file or directory"},
      {{"c:\\nodes\\missing.cfg"},
       false,
       "open for reading c:\\nodes\\missing.cfg",
       "",
       "path not found"},
  };
  for (const Case& c : cases) {
    Boot(c.arguments);
    if (c.writeConfig) {
      WriteConfig(Config("GAP", "C:\\BBS", "0"));
      tbtest::MakeDirs(pc_->HostPath("BBS"));
    }
    EXPECT_EQ(tbtest::RunAsProgram(door::DoorStartup), door::kExitSetupFailure);
    const auto& events = pc_->host().SysopEvents();
    // A configuration file not found has the hint on how to name it after the line.
    ASSERT_EQ(events.size(), c.writeConfig ? 3u : 4u) << c.dosPath;
    std::string wanted = std::string("file error: ") + c.dosPath;
    if (*c.hostName != '\0') wanted += " (" + pc_->HostPath(c.hostName) + ")";
    wanted += std::string(": ") + c.reason;
    EXPECT_EQ(events[0].kind, pc::SysopEvent::Kind::Problem);
    EXPECT_EQ(events[0].text, wanted);
    EXPECT_EQ(events[1].kind, pc::SysopEvent::Kind::SetupFailure);
  }
}

TEST_F(DoorConfigTest, FourLinesAreAccepted) {
  Boot({kConfigName});
  WriteConfig({"GAP", "C:\\BBS", "The Toll Booth", "Sysop Sam"});
  WriteDoorSys("BBS/door.sys");
  ReadConfigMustSucceed();
  EXPECT_TRUE(gDoor.ConfigOk);
  EXPECT_EQ(gDoor.BbsName, "The Toll Booth");
  EXPECT_EQ(gDoor.SysopName, "Sysop Sam");
  EXPECT_EQ(gDoor.LockedBaud, 0);
  EXPECT_EQ(gDoor.UserName, "John Q Public");
  EXPECT_EQ(Row(1), "") << "no locked-speed line";
}

TEST_F(DoorConfigTest, EmptyLine5TakesTheNumberFromLine6) {
  Boot({kConfigName});
  WriteConfig({"GAP", "C:\\BBS", "The Toll Booth", "Sysop Sam", "", "38400"});
  WriteDoorSys("BBS/door.sys");
  ReadConfigMustSucceed();
  EXPECT_EQ(gDoor.LockedBaud, 38400);
}

struct KeywordCase {
  const char* keyword;
  const char* dropFile;  // as its presence line names it
};

TEST_F(DoorConfigTest, KeywordSelectsTheDropFileInAnyCase) {
  for (const char* keyword : {"GAP", "gap", "Gap"}) {
    SCOPED_TRACE(keyword);
    Boot({kConfigName});
    WriteConfig(Config(keyword, "C:\\BBS", "0"));
    WriteDoorSys("BBS/door.sys");
    ReadConfigMustSucceed();
    EXPECT_EQ(gDoor.UserName, "John Q Public");
  }
}

// Each keyword looks for its own file: with none present, the presence line names it.
TEST_F(DoorConfigTest, EachKeywordNamesItsDropFile) {
  const KeywordCase cases[] = {
      {"GAP", "DOOR.SYS"},      {"PCB", "PCBOARD.SYS"}, {"SF", "SFDOORS.DAT"},
      {"RBBS", "DORINFO1.DEF"}, {"WC", "CALLINFO.BBS"}, {"TRIBBS", "TRIBBS.SYS"},
      {"WWIV", "CHAIN.TXT"},    {"DOOR32", "DOOR32.SYS"},
  };
  for (const KeywordCase& c : cases) {
    SCOPED_TRACE(c.keyword);
    Boot({kConfigName});
    WriteConfig(Config(c.keyword, "C:\\BBS", "0"));
    ExpectStartupReport(std::string("\xfe ERROR: C:\\BBS\\") + c.dropFile + " not found!");
  }
}

struct DropPathCase {
  const char* line2;
  const char* dropPath;
  const char* doorSysAt;  // host path of the drop file on drive C:
};

TEST_F(DoorConfigTest, DropPathEndsWithABackslash) {
  const DropPathCase cases[] = {
      {"C:\\BBS", "C:\\BBS\\", "BBS/door.sys"},
      {"C:\\BBS\\", "C:\\BBS\\", "BBS/door.sys"},
      {"", "\\", "door.sys"},  // the root of the current drive
  };
  for (const DropPathCase& c : cases) {
    SCOPED_TRACE(c.line2);
    Boot({kConfigName});
    WriteConfig(Config("GAP", c.line2, "0"));
    WriteDoorSys(c.doorSysAt);
    ReadConfigMustSucceed();
    EXPECT_EQ(gDoor.DropPath, c.dropPath);
    EXPECT_EQ(gDoor.UserName, "John Q Public");
  }
}

TEST_F(DoorConfigTest, LockedSpeedIsShownAfterTheDropFile) {
  Boot({kConfigName});
  WriteConfig(Config("GAP", "C:\\BBS", "19200"));
  WriteDoorSys("BBS/door.sys");
  ReadConfigMustSucceed();
  EXPECT_EQ(gDoor.LockedBaud, 19200);
  EXPECT_EQ(Row(1), "\xfe Serial port locked at: 19200");
  EXPECT_TRUE(pc_->Tones().empty());
}

TEST_F(DoorConfigTest, NoLockedSpeedLineWhenTheDropFileFails) {
  Boot({kConfigName});
  WriteConfig(Config("GAP", "C:\\BBS", "19200"));
  ExpectStartupReport("\xfe ERROR: C:\\BBS\\DOOR.SYS not found!");
  EXPECT_EQ(gDoor.LockedBaud, 19200);
}

TEST_F(DoorConfigTest, LocalLogonAsksAgainWhileTheNameIsEmpty) {
  for (const char* flag : {"/L", "/l"}) {
    SCOPED_TRACE(flag);
    Boot({kConfigName, flag});
    // A locked speed and a drop file of another caller are both ignored by a local logon.
    WriteConfig(Config("GAP", "C:\\BBS", "19200"));
    WriteDoorSys("BBS/door.sys");
    pc_->host().TextAt(10, "\r");
    pc_->host().TextAt(50, "Sysop Sam\r");
    ReadConfigMustSucceed();
    EXPECT_EQ(Row(1), "\xfe Local Logon");
    EXPECT_EQ(Row(2), "\xfe Please enter your name:");
    EXPECT_EQ(Row(3), "\xfe Please enter your name: Sysop Sam");
    EXPECT_EQ(Row(4), "") << "no locked-speed line";
    EXPECT_EQ(gDoor.UserName, "Sysop Sam");
    EXPECT_EQ(gDoor.DropPath, "C:\\BBS") << "a local logon stops before the drop path is used";
    EXPECT_EQ(gDoor.BaudRate, 0);
    EXPECT_EQ(gDoor.ComPortNumber, 0);
    EXPECT_EQ(gDoor.MinutesLeft, 60);
    EXPECT_EQ(gDoor.SecurityLevel, 0);
    EXPECT_TRUE(gDoor.AnsiEnabled);
    EXPECT_EQ(gDoor.NodeNumber, 1);
    EXPECT_EQ(gDoor.UserAlias, "");
    EXPECT_TRUE(gDoor.ConfigOk);
  }
}

// The sysop may end the door at the name prompt with F9, as anywhere else; the keys that need a
// caller (the shell, the chat, the time) do nothing there.
TEST_F(DoorConfigTest, F9AtTheLocalLogonsPromptEndsTheDoor) {
  Boot({kConfigName, "/L"});
  WriteConfig(Config("GAP", "C:\\BBS", "0"));
  pc_->host().TextAt(10, "Sys");
  for (uint8_t scan : {door::kScanAltD, door::kScanF10, door::kScanF6, door::kScanHome}) {
    pc_->host().ExtendedKeyAt(20, scan);
  }
  pc_->host().ExtendedKeyAt(30, door::kScanF9);
  pc_->host().TextAt(40, "op Sam\r");
  EXPECT_EQ(tbtest::RunAsProgram(door::DoorStartup), 0);
  EXPECT_EQ(gDoor.UserName, "") << "no name was taken";
  EXPECT_EQ(gDoor.MinutesLeft, 60);
  EXPECT_EQ(pc_->host().SysopLogLines().back(), "end: F9, exit code 0");
  EXPECT_LT(pc_->ElapsedMicros(), int64_t{3000} * 1000) << "ended at F9, after the pause";
}

TEST_F(DoorConfigTest, LocalLogonTakesANameOfBlanks) {
  Boot({kConfigName, "/L"});
  WriteConfig(Config("GAP", "C:\\BBS", "0"));
  pc_->host().TextAt(10, "   \r");
  ReadConfigMustSucceed();
  EXPECT_EQ(gDoor.UserName, "   ");
  EXPECT_EQ(door::FirstNameOf(gDoor.UserName), "");
}

TEST_F(DoorConfigTest, LocalLogonStartsWithoutAPort) {
  Boot({kConfigName, "/L"});
  WriteConfig(Config("GAP", "C:\\BBS", "19200"));
  pc_->host().TextAt(10, "John Q Public\r");
  StartupMustSucceed();
  EXPECT_EQ(gDoor.FirstName, "John");
  EXPECT_EQ(gDoor.IrqOverride, 0);
  EXPECT_FALSE(door::gComPort.PortOpen);
}

struct IrqCase {
  const char* argument;
  int16_t irq;
};

TEST_F(DoorConfigTest, InterruptLineArgument) {
  const IrqCase cases[] = {{"$F", 15}, {"7", 7}, {"0", 0}, {"IRQ", 0}, {"  3", 3}};
  for (const IrqCase& c : cases) {
    SCOPED_TRACE(c.argument);
    Boot({kConfigName, c.argument});
    WriteConfig(Config("GAP", "C:\\BBS", "0"));
    WriteDoorSys("BBS/door.sys");
    StartupMustSucceed();
    EXPECT_EQ(gDoor.IrqOverride, c.irq);
  }
}

TEST_F(DoorConfigTest, InterruptLineOutOfRangeIsReportedAfterTheDropFile) {
  for (const char* argument : {"16", "-1"}) {
    SCOPED_TRACE(argument);
    Boot({kConfigName, argument});
    WriteConfig(Config("GAP", "C:\\BBS", "19200"));
    WriteDoorSys("BBS/door.sys");
    // The locked-speed line comes first, then the report on the next row.
    ExpectStartupReport("\xfe ERROR: Invalid Nonstandard IRQ!", 2);
    EXPECT_EQ(Row(1), "\xfe Serial port locked at: 19200");
    EXPECT_EQ(gDoor.UserName, "John Q Public");
    EXPECT_EQ(gDoor.FirstName, "John");
    EXPECT_TRUE(gDoor.ConfigOk);
    EXPECT_FALSE(door::gComPort.PortOpen);
  }
}

TEST_F(DoorConfigTest, HandlersInstalledBeforeTheDoorDoNotRun) {
  Boot({});
  static bool earlierHandlerRan;
  earlierHandlerRan = false;
  pc::SetExitProc([] { earlierHandlerRan = true; });
  EXPECT_EQ(tbtest::RunAsProgram(door::DoorStartup), door::kExitSetupFailure);
  EXPECT_FALSE(earlierHandlerRan);
}

TEST_F(DoorConfigTest, RemoteStartupLeavesThePortTheClockAndTheScreenReady) {
  tbtest::SimPcOptions options;
  options.linePort = 2;
  options.multitasker = pc::MultitaskerPreset("windows");
  options.start.hour = 22;
  options.start.minute = 41;
  options.start.second = 17;
  Boot({kConfigName}, options);
  WriteConfig(Config("GAP", "C:\\BBS", "19200"));
  WriteDoorSys("BBS/door.sys");
  con::ConSetAttr(0x1E);
  con::gConsole.snowCheck = true;

  StartupMustSucceed();

  EXPECT_NE(gDoor.MultitaskerKind, 0);
  EXPECT_TRUE(gDoor.ConfigOk);
  EXPECT_EQ(gDoor.FirstName, "John");
  EXPECT_EQ(con::gConsole.videoSegment, 0xB800);
  // The UART runs at the locked speed; the caller's speed stays as the drop file gave it.
  EXPECT_TRUE(door::gComPort.PortOpen);
  EXPECT_EQ(pc_->line().BitsPerSecond(), 19200u);
  EXPECT_EQ(pc_->line().DataBits(), 8);
  EXPECT_EQ(pc_->line().Parity(), 'N');
  EXPECT_EQ(pc_->line().StopBits(), 1);
  EXPECT_EQ(gDoor.BaudRate, 2400);
  EXPECT_EQ(gDoor.StartHour, 22);
  EXPECT_EQ(gDoor.StartMinute, 41);
  EXPECT_EQ(gDoor.StartSecond, 17);
  // The console: no snow check, light grey, rows 1 to 23 cleared and made the window, the
  // status line below.
  EXPECT_FALSE(con::gConsole.snowCheck);
  EXPECT_EQ(con::ConGetAttr(), 0x07);
  EXPECT_EQ(con::gConsole.winX1, 1);
  EXPECT_EQ(con::gConsole.winY1, 1);
  EXPECT_EQ(con::gConsole.winX2, 80);
  EXPECT_EQ(con::gConsole.winY2, 23);
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(Row(row), "") << "row " << row;
  EXPECT_EQ(pc_->AttrAt(1, 1), 0x07);
  EXPECT_NE(Row(24).find("John Q Public"), std::string::npos) << Row(24);
  EXPECT_EQ(pc_->line().Sent(), "") << "nothing of the set-up reaches the caller";
}

TEST_F(DoorConfigTest, MonochromeStartModeSelectsItsVideoSegment) {
  tbtest::SimPcOptions options;
  options.monochrome = true;
  Boot({kConfigName, "/L"}, options);
  WriteConfig(Config("GAP", "C:\\BBS", "0"));
  pc_->host().TextAt(10, "Sysop\r");
  StartupMustSucceed();
  EXPECT_EQ(con::gConsole.videoSegment, 0xB000);
  // The door's screen copies read the monochrome screen the start-up drew.
  uint8_t cell[2] = {};
  ASSERT_TRUE(door::SaveScreenRegion(1, 1, 1, 1, cell));
  EXPECT_EQ(cell[0], pc_->CharAt(1, 1));
  EXPECT_EQ(cell[1], pc_->AttrAt(1, 1));
  EXPECT_EQ(cell[1], 0x07);
  EXPECT_EQ(gDoor.MultitaskerKind, 0);
}

struct FirstNameCase {
  const char* userName;
  const char* firstName;
};

TEST(FirstNameTest, IsTheNameUpToTheFirstBlank) {
  const FirstNameCase cases[] = {
      {"John Q Public", "John"}, {"Sysop", "Sysop"}, {" John", ""}, {"", ""}, {"A  B", "A"},
      {"JOHN ", "JOHN"},
  };
  for (const FirstNameCase& c : cases) {
    EXPECT_EQ(door::FirstNameOf(c.userName), c.firstName) << "'" << c.userName << "'";
  }
}

}  // namespace
