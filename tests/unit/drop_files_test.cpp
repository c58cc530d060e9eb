// The drop-file readers against small fixtures in C:\BBS\: the fields each format fills, the
// presence and read failures and their exact lines, and the binary PCBoard pair.
#include "door/setup/drop_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/dos_files.h"
#include "door/core/door_info.h"
#include "door/setup/setup_failure.h"
#include "platform/dos/dos.h"
#include "support/fresh_door.h"
#include "support/setup_fixtures.h"
#include "support/sim_pc.h"
#include "support/temp_dir.h"

namespace {

using door::DoorInfo;
using door::gDoor;
using tbtest::DosLines;

// The caller fields a drop file fills, in one line for comparison.
std::string CallerFields(const DoorInfo& d) {
  // The tests compare this string, so a field that is not written here goes unchecked; a new
  // caller field has to be added. DropPath is left out because it is an input to the readers.
  std::ostringstream s;
  s << "UserName='" << d.UserName << "' UserAlias='" << d.UserAlias << "' CallerLocation='"
    << d.CallerLocation << "' CallerPhone='" << d.CallerPhone << "' AnsiEnabled=" << d.AnsiEnabled
    << " SecurityLevel=" << d.SecurityLevel << " BaudRate=" << d.BaudRate
    << " MinutesLeft=" << d.MinutesLeft << " ComPortNumber=" << d.ComPortNumber
    << " ErrorCorrected=" << d.ErrorCorrected << " NodeNumber=" << d.NodeNumber;
  return s.str();
}

// Numbered lines "filler N" from..to, so that a shifted read shows where it landed.
void AddFiller(std::vector<std::string>& lines, int from, int to) {
  // Both ends are included: from 7 to 16 adds ten lines. The numbers are line numbers in the file,
  // counted from 1.
  for (int n = from; n <= to; ++n) lines.push_back("filler " + std::to_string(n));
}

// The simulated machine is a member, so it exists before SetUp runs and outlives the reader's run.
// A test writes its fixtures, calls Run with a reader, and then looks at gDoor, the screen and the
// tones.
class DropFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::FreshDoor();
    con::ConInit();
    // The closing backslash is needed: the file name follows directly, as the messages with
    // C:\BBS\DOOR.SYS show.
    gDoor.DropPath = "C:\\BBS\\";
  }

  void Write(const std::string& name, const std::string& bytes) {
    tbtest::WriteFile(pc_.HostPath("BBS/" + name), bytes);
  }

  // Runs a reader as the program; gives the exit code.
  int Run(void (*reader)()) { return tbtest::RunAsProgram(reader); }

  // A report is two bells and one line at the top of the fresh screen.
  void ExpectReport(const std::string& line) {
    // The texts are compared whole, so punctuation and double blanks count. An empty second row
    // shows that the report did not run on.
    EXPECT_EQ(tbtest::ScreenRow(pc_, 1), line);
    EXPECT_EQ(tbtest::ScreenRow(pc_, 2), "");
    EXPECT_EQ(pc_.Tones().size(), 2u) << "two bells";
  }
  void ExpectNoReport() {
    EXPECT_EQ(tbtest::ScreenRow(pc_, 1), "");
    EXPECT_TRUE(pc_.Tones().empty());
  }

  tbtest::SimPc pc_;
};

// ---- the text formats, good fixtures and their variants ----

struct ReadCase {
  // Becomes the last part of the googletest name, so it may hold letters and digits but no blanks,
  // and must be unique within the table.
  const char* name;
  void (*reader)();
  const char* fileName;
  std::vector<std::string> lines;
  // Sets what the reader should fill. Fields it leaves alone keep the defaults of a new DoorInfo,
  // so a reader that stores something extra fails too.
  std::function<void(DoorInfo&)> expected;  // applied to a fresh record
  bool lfLineEnds = false;                  // the lines end in a bare LF, as on Linux
  int crLfLine = 0;  // in a file of LF lines, this line (from 1) ends in CR LF instead
};

std::string LfLines(const std::vector<std::string>& lines, int crLfLine = 0) {
  std::string bytes;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The index counts from 0 and crLfLine from 1. Its default 0 therefore matches no line, and
    // all of them end in LF.
    bytes += lines[i] + (static_cast<int>(i) + 1 == crLfLine ? "\r\n" : "\n");
  }
  return bytes;
}

std::vector<std::string> DorinfoLines() {
  return {"THE TOLL BOOTH",  "SYSOP", "SAM", "COM1", "2400 BAUD,N,8,1", "0", "JOHN", "PUBLIC",
          "SPRINGFIELD, IL", "1",     "30",  "50"};
}

std::vector<std::string> CallinfoLines() {
  std::vector<std::string> lines = {"John Public", "3", "Springfield", "20", "40", "COLOR"};
  AddFiller(lines, 7, 16);
  lines.push_back("555-1234");
  AddFiller(lines, 18, 28);
  lines.push_back("COM2");
  AddFiller(lines, 30, 32);
  lines.push_back("MNP/V42BIS");
  lines.push_back("filler 34");
  lines.push_back("4");
  return lines;
}

std::vector<std::string> SfdoorsLines() {
  std::vector<std::string> lines = {"1",  "JOHN PUBLIC", "JOHN",     "PW",   "9600", "2",
                                    "33", "filler 8",    "filler 9", "TRUE", "99"};
  AddFiller(lines, 12, 20);
  lines.push_back("TRUE");
  AddFiller(lines, 22, 23);
  lines.push_back("5");
  return lines;
}

std::vector<std::string> ChainLines(const std::string& secondsLeft) {
  std::vector<std::string> lines = {"1", "Johnny", "John Public"};
  AddFiller(lines, 4, 10);
  lines.push_back("80");
  AddFiller(lines, 12, 13);
  lines.push_back("1");
  lines.push_back("filler 15");
  lines.push_back(secondsLeft);
  AddFiller(lines, 17, 19);
  lines.push_back("14400");
  lines.push_back("1");
  return lines;
}

std::vector<std::string> TribbsLines() {
  std::vector<std::string> lines = {"1", "John Public", "PW", "70", "filler 5", "Y", "25"};
  AddFiller(lines, 8, 10);
  lines.push_back("2");
  lines.push_back("3");
  lines.push_back("28800");
  AddFiller(lines, 14, 15);
  lines.push_back("Y");
  AddFiller(lines, 17, 18);
  lines.push_back("Johnny");
  return lines;
}

// A local caller (comm type 0): nothing is attached, so the reader runs on its own.
std::vector<std::string> Door32Lines() {
  return {"0",  "0",  "0", "Mystic BBS 1.12", "12", "John Q Public", "Johnny", "80",
          "45", "1", "3"};
}

void GoodDoor32(DoorInfo& d) {
  // The port is expected to be 1 although the first three lines are all 0; it is the speed of 0
  // that marks the caller as local.
  d.UserName = "John Q Public";
  d.UserAlias = "Johnny";
  d.SecurityLevel = 80;
  d.MinutesLeft = 45;
  d.AnsiEnabled = true;
  d.BaudRate = 0;
  d.ComPortNumber = 1;
  d.NodeNumber = 3;
}

template <typename F>
std::vector<std::string> With(std::vector<std::string> lines, F change) {
  change(lines);
  return lines;
}

void GoodDoorSys(DoorInfo& d) {
  // Applied to a new DoorInfo; the variants call it first and then override the fields their
  // changed line affects.
  d.ComPortNumber = 2;
  d.BaudRate = 2400;
  d.NodeNumber = 3;
  d.UserName = "John Q Public";
  d.CallerLocation = "Springfield, IL";
  d.CallerPhone = "555-1234";
  d.SecurityLevel = 110;
  d.MinutesLeft = 45;
  d.AnsiEnabled = true;
  d.UserAlias = "Johnny";
  d.ErrorCorrected = true;
}

void GoodDorinfo(DoorInfo& d) {
  d.ComPortNumber = 1;
  d.BaudRate = 2400;
  // The format has no alias of its own, so the name, joined from two lines with a blank between,
  // goes into both fields.
  d.UserName = d.UserAlias = "JOHN PUBLIC";
  d.CallerLocation = "SPRINGFIELD, IL";
  d.AnsiEnabled = true;
  d.SecurityLevel = 30;
  d.MinutesLeft = 50;
}

void GoodCallinfo(DoorInfo& d) {
  d.UserName = d.UserAlias = "John Public";
  d.BaudRate = 9600;
  d.CallerLocation = "Springfield";
  d.SecurityLevel = 20;
  d.MinutesLeft = 40;
  d.AnsiEnabled = true;
  d.CallerPhone = "555-1234";
  d.ComPortNumber = 2;
  d.ErrorCorrected = true;
  d.NodeNumber = 4;
}

void GoodChain(DoorInfo& d) {
  d.UserAlias = "Johnny";
  d.UserName = "John Public";
  d.SecurityLevel = 80;
  d.AnsiEnabled = true;
  // 3600 seconds divided by 60. Error correction is not set, as this format fills no such field.
  d.MinutesLeft = 60;
  d.BaudRate = 14400;
  d.ComPortNumber = 1;
}

const std::vector<ReadCase>& ReadCases() {
  // Built on the first call and shared from then on. Most variants start from a good fixture,
  // change a line or two, and state the expected record as the good one with the affected fields
  // replaced.
  static const std::vector<ReadCase> cases = {
      {"DoorSys", door::ReadDoorSys, "door.sys", tbtest::DoorSysLines(), GoodDoorSys},
      // COM0: line 2 is passed unread, so even a word there is no error.
      {"DoorSysCom0", door::ReadDoorSys, "door.sys",
       With(tbtest::DoorSysLines(),
            [](auto& l) {
              l[0] = "COM0:";
              l[1] = "LOCAL";
            }),
       [](DoorInfo& d) {
         GoodDoorSys(d);
         // Port 0 takes the speed with it: both become 0, while the fields from later lines are
         // unaffected.
         d.ComPortNumber = 0;
         d.BaudRate = 0;
       }},
      {"DoorSysNg", door::ReadDoorSys, "door.sys",
       With(tbtest::DoorSysLines(), [](auto& l) { l[19] = "NG"; }),
       [](DoorInfo& d) {
         GoodDoorSys(d);
         d.AnsiEnabled = false;
       }},
      {"DoorSysGraphicsFlagIsCaseSensitive", door::ReadDoorSys, "door.sys",
       With(tbtest::DoorSysLines(), [](auto& l) { l[19] = "gr"; }),
       [](DoorInfo& d) {
         GoodDoorSys(d);
         d.AnsiEnabled = false;
       }},
      {"DoorSysOnlyYMarksErrorCorrection", door::ReadDoorSys, "door.sys",
       With(tbtest::DoorSysLines(), [](auto& l) { l[37] = "N"; }),
       [](DoorInfo& d) {
         GoodDoorSys(d);
         d.ErrorCorrected = false;
       }},
      {"DoorSysShortLine1GivesNoPort", door::ReadDoorSys, "door.sys",
       With(tbtest::DoorSysLines(), [](auto& l) { l[0] = "CO"; }),
       [](DoorInfo& d) {
         // "CO" is too short to hold a port digit. That counts as no port, with speed 0 as for
         // COM0, and the rest of the file is read as usual.
         GoodDoorSys(d);
         d.ComPortNumber = 0;
         d.BaudRate = 0;
       }},
      {"DoorSysEndingAfterLine10", door::ReadDoorSys, "door.sys",
       With(tbtest::DoorSysLines(), [](auto& l) { l.resize(10); }),
       [](DoorInfo& d) {
         d.ComPortNumber = 2;
         d.BaudRate = 2400;
         d.NodeNumber = 3;
         d.UserName = "John Q Public";
         d.AnsiEnabled = false;
         d.SecurityLevel = 0;
         d.MinutesLeft = 0;
       }},
      // An empty line before the node number: the number is looked for on the next line, and
      // every later line is read one line further down, so the fields come out the same.
      {"DoorSysEmptyLineBeforeANumber", door::ReadDoorSys, "door.sys",
       With(tbtest::DoorSysLines(), [](auto& l) { l.insert(l.begin() + 3, ""); }), GoodDoorSys},
      {"DoorSysKeepsTheLow16Bits", door::ReadDoorSys, "door.sys",
       With(tbtest::DoorSysLines(),
            [](auto& l) {
              // 65537 is 65536 + 1 and leaves 1. 40000 does not fit a signed 16-bit number and
              // becomes 40000 - 65536 = -25536.
              l[14] = "65537";
              l[18] = "40000";
            }),
       [](DoorInfo& d) {
         GoodDoorSys(d);
         d.SecurityLevel = 1;
         d.MinutesLeft = -25536;
       }},
      {"DorinfoDef", door::ReadDorinfoDef, "dorinfo1.def", DorinfoLines(), GoodDorinfo},
      {"DorinfoDefEmptyLastName", door::ReadDorinfoDef, "dorinfo1.def",
       With(DorinfoLines(), [](auto& l) { l[7] = ""; }),
       [](DoorInfo& d) {
         GoodDorinfo(d);
         // The blank that joins the two name lines stays even when the second is empty.
         d.UserName = d.UserAlias = "JOHN ";
       }},
      // An empty line 11: the level comes from line 12, and the minutes from beyond the end.
      {"DorinfoDefEmptyLineWhereANumberIsDue", door::ReadDorinfoDef, "dorinfo1.def",
       With(DorinfoLines(), [](auto& l) { l[10] = ""; }),
       [](DoorInfo& d) {
         GoodDorinfo(d);
         d.SecurityLevel = 50;
         d.MinutesLeft = 0;
       }},
      {"DorinfoDefCom0", door::ReadDorinfoDef, "dorinfo1.def",
       With(DorinfoLines(), [](auto& l) { l[3] = "COM0"; }),
       [](DoorInfo& d) {
         GoodDorinfo(d);
         // The speed stays at 2400 here, unlike in DOOR.SYS, where port 0 also sets the speed to
         // 0.
         d.ComPortNumber = 0;
       }},
      {"CallinfoBbs", door::ReadCallinfoBbs, "callinfo.bbs", CallinfoLines(), GoodCallinfo},
      // Code 6 is not in the table: the speed stays 0 although line 29 names a port.
      {"CallinfoBbsUnknownSpeedCode", door::ReadCallinfoBbs, "callinfo.bbs",
       With(CallinfoLines(), [](auto& l) { l[1] = "6"; }),
       [](DoorInfo& d) {
         GoodCallinfo(d);
         d.BaudRate = 0;
       }},
      {"CallinfoBbsSpeedCode5IsLocal", door::ReadCallinfoBbs, "callinfo.bbs",
       With(CallinfoLines(), [](auto& l) { l[1] = "5"; }),
       [](DoorInfo& d) {
         GoodCallinfo(d);
         d.BaudRate = 0;
       }},
      {"CallinfoBbsWordAsSpeedCodeIs2400", door::ReadCallinfoBbs, "callinfo.bbs",
       With(CallinfoLines(), [](auto& l) { l[1] = "FAST"; }),
       [](DoorInfo& d) {
         GoodCallinfo(d);
         d.BaudRate = 2400;
       }},
      {"CallinfoBbsNormalConnection", door::ReadCallinfoBbs, "callinfo.bbs",
       With(CallinfoLines(), [](auto& l) { l[32] = "Normal Connection"; }),
       [](DoorInfo& d) {
         GoodCallinfo(d);
         d.ErrorCorrected = false;
       }},
      {"SfdoorsDat", door::ReadSfdoorsDat, "sfdoors.dat", SfdoorsLines(),
       [](DoorInfo& d) {
         // One name line fills both fields.
         d.UserName = d.UserAlias = "JOHN PUBLIC";
         d.BaudRate = 9600;
         d.ComPortNumber = 2;
         d.MinutesLeft = 33;
         d.AnsiEnabled = true;
         d.SecurityLevel = 99;
         d.ErrorCorrected = true;
         d.NodeNumber = 5;
       }},
      {"ChainTxt", door::ReadChainTxt, "CHAIN.TXT", ChainLines("3600"), GoodChain},
      // Numbers written with a decimal fraction read as their whole part.
      {"ChainTxtSecondsWithAFraction", door::ReadChainTxt, "CHAIN.TXT",
       ChainLines("    1794.00"),
       [](DoorInfo& d) {
         GoodChain(d);
         // The blanks in front are passed over, the fraction dropped to give 1794, and 1794 / 60 =
         // 29.9 is cut to 29 rather than rounded to 30.
         d.MinutesLeft = 29;
       }},
      {"ChainTxtEveryNumberWithAFraction", door::ReadChainTxt, "CHAIN.TXT",
       With(ChainLines("3600.00"),
            [](auto& l) {
              // These are the level, the speed and the port, so the rule for fractions covers more
              // than the seconds.
              l[10] = "80.00";
              l[19] = "14400.00";
              l[20] = "1.0";
            }),
       GoodChain},
      {"ChainTxtDropsTheFraction", door::ReadChainTxt, "CHAIN.TXT", ChainLines("119"),
       [](DoorInfo& d) {
         GoodChain(d);
         // 119 / 60 is 1 with 59 left over; a part of a minute does not count.
         d.MinutesLeft = 1;
       }},
      // 40000 seconds keep their low 16 bits, -25536, which is -425 minutes.
      {"ChainTxtSecondsPast16Bits", door::ReadChainTxt, "CHAIN.TXT", ChainLines("40000"),
       [](DoorInfo& d) {
         GoodChain(d);
         // The division cuts toward zero: -25536 / 60 = -425.6 gives -425, not -426.
         d.MinutesLeft = -425;
       }},
      // The flag lines are compared exactly: letter case and a trailing blank count.
      {"DorinfoDefAnsiFlagIsExact", door::ReadDorinfoDef, "dorinfo1.def",
       With(DorinfoLines(), [](auto& l) { l[9] = "1 "; }),
       [](DoorInfo& d) {
         GoodDorinfo(d);
         d.AnsiEnabled = false;
       }},
      {"CallinfoBbsColourFlagIsCaseSensitive", door::ReadCallinfoBbs, "callinfo.bbs",
       With(CallinfoLines(), [](auto& l) { l[5] = "color"; }),
       [](DoorInfo& d) {
         GoodCallinfo(d);
         d.AnsiEnabled = false;
       }},
      {"SfdoorsDatFlagsAreCaseSensitive", door::ReadSfdoorsDat, "sfdoors.dat",
       With(SfdoorsLines(),
            [](auto& l) {
              // Both flags are spoilt at once. Error correction is not mentioned in the expected
              // record, so it must keep the value of a new DoorInfo.
              l[9] = "true";
              l[20] = "True";
            }),
       [](DoorInfo& d) {
         d.UserName = d.UserAlias = "JOHN PUBLIC";
         d.BaudRate = 9600;
         d.ComPortNumber = 2;
         d.MinutesLeft = 33;
         d.AnsiEnabled = false;
         d.SecurityLevel = 99;
         d.NodeNumber = 5;
       }},
      {"ChainTxtAnsiFlagIsExact", door::ReadChainTxt, "CHAIN.TXT",
       With(ChainLines("3600"), [](auto& l) { l[13] = "0"; }),
       [](DoorInfo& d) {
         GoodChain(d);
         d.AnsiEnabled = false;
       }},
      {"TribbsSysFlagsAreCaseSensitive", door::ReadTribbsSys, "tribbs.sys",
       With(TribbsLines(),
            [](auto& l) {
              l[5] = "y";
              // One flag is wrong in letter case, the other by its trailing blank; neither may
              // count as set.
              l[15] = "Y ";
            }),
       [](DoorInfo& d) {
         d.UserName = "John Public";
         d.SecurityLevel = 70;
         d.AnsiEnabled = false;
         d.MinutesLeft = 25;
         d.NodeNumber = 2;
         d.ComPortNumber = 3;
         d.BaudRate = 28800;
         d.UserAlias = "Johnny";
       }},
      {"Door32Sys", door::ReadDoor32Sys, "door32.sys", Door32Lines(), GoodDoor32},
      // A BBS on Linux writes its drop files with bare LF line ends.
      {"Door32SysWithLfLineEnds", door::ReadDoor32Sys, "door32.sys", Door32Lines(), GoodDoor32,
       true},
      {"DoorSysWithLfLineEnds", door::ReadDoorSys, "door.sys", tbtest::DoorSysLines(),
       GoodDoorSys, true},
      {"ChainTxtWithLfLineEnds", door::ReadChainTxt, "CHAIN.TXT", ChainLines("    1794.00"),
       [](DoorInfo& d) {
         GoodChain(d);
         d.MinutesLeft = 29;
       },
       true},
      // WWIV 5.9 on Linux ends every line in LF but the speed's, which ends in CR LF.
      {"ChainTxtWithLfAndOneCrLfLine", door::ReadChainTxt, "CHAIN.TXT", ChainLines("3600"),
       GoodChain, true, 20},
      {"DoorSysWithLfAndOneCrLfLine", door::ReadDoorSys, "door.sys", tbtest::DoorSysLines(),
       GoodDoorSys, true, 2},
      {"DorinfoDefWithLfLineEnds", door::ReadDorinfoDef, "dorinfo1.def", DorinfoLines(),
       GoodDorinfo, true},
      // Emulation 0 is ASCII; 1 ANSI and every richer one (Avatar, RIP, full) includes ANSI.
      {"Door32SysAscii", door::ReadDoor32Sys, "DOOR32.SYS",
       With(Door32Lines(), [](auto& l) { l[9] = "0"; }),
       [](DoorInfo& d) {
         GoodDoor32(d);
         d.AnsiEnabled = false;
       }},
      {"Door32SysAvatar", door::ReadDoor32Sys, "door32.sys",
       With(Door32Lines(), [](auto& l) { l[9] = "2"; }), GoodDoor32},
      {"TribbsSys", door::ReadTribbsSys, "tribbs.sys", TribbsLines(),
       [](DoorInfo& d) {
         d.UserName = "John Public";
         d.SecurityLevel = 70;
         d.AnsiEnabled = true;
         d.MinutesLeft = 25;
         d.NodeNumber = 2;
         d.ComPortNumber = 3;
         d.BaudRate = 28800;
         d.ErrorCorrected = true;
         d.UserAlias = "Johnny";
       }},
  };
  return cases;
}

class DropFileReadTest : public DropFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(DropFileReadTest, FillsTheCallerFields) {
  const ReadCase& c = GetParam();
  // Files have DOS line ends unless the case asks for LF.
  Write(c.fileName, c.lfLineEnds ? LfLines(c.lines, c.crLfLine) : DosLines(c.lines));
  EXPECT_EQ(Run(c.reader), 0);
  // A new record, not a copy of gDoor, so the expectation does not lean on anything the reader has
  // stored.
  DoorInfo expected;
  expected.DropPath = gDoor.DropPath;
  c.expected(expected);
  EXPECT_EQ(CallerFields(gDoor), CallerFields(expected));
}

INSTANTIATE_TEST_SUITE_P(Formats, DropFileReadTest, ::testing::ValuesIn(ReadCases()),
                         [](const ::testing::TestParamInfo<ReadCase>& info) {
                           // Names the tests by case, as in
                           // Formats/DropFileReadTest.FillsTheCallerFields/DoorSys, so that one
                           // format can be picked with a filter.
                           return std::string(info.param.name);
                         });

// ---- failures of the text formats ----

struct FailureCase {
  const char* name;
  void (*reader)();
  const char* fileName;  // nullptr: the file is missing
  std::vector<std::string> lines;
  std::string line;                    // the report
  // Does nothing for a missing file, where no field has been read. For a spoilt line it checks
  // what the lines above it stored.
  std::function<void()> storedBefore;  // checks the fields read before the failure
};

const std::vector<FailureCase>& FailureCases() {
  // The wording differs between formats and is part of what is tested: DOOR.SYS has its own
  // read-failure text, and the one for DORINFO1.DEF lacks the exclamation mark. The blank after
  // \xfe also ends the escape, since the E of ERROR is a hex digit.
  static const std::vector<FailureCase> cases = {
      {"DoorSysMissing",
       door::ReadDoorSys,
       nullptr,
       {},
       "\xfe ERROR: C:\\BBS\\DOOR.SYS not found!",
       [] {}},
      {"DorinfoDefMissing",
       door::ReadDorinfoDef,
       nullptr,
       {},
       "\xfe ERROR: C:\\BBS\\DORINFO1.DEF not found!",
       [] {}},
      {"CallinfoBbsMissing",
       door::ReadCallinfoBbs,
       nullptr,
       {},
       "\xfe ERROR: C:\\BBS\\CALLINFO.BBS not found!",
       [] {}},
      {"SfdoorsDatMissing",
       door::ReadSfdoorsDat,
       nullptr,
       {},
       "\xfe ERROR: C:\\BBS\\SFDOORS.DAT not found!",
       [] {}},
      {"ChainTxtMissing",
       door::ReadChainTxt,
       nullptr,
       {},
       "\xfe ERROR: C:\\BBS\\CHAIN.TXT not found!",
       [] {}},
      {"TribbsSysMissing",
       door::ReadTribbsSys,
       nullptr,
       {},
       "\xfe ERROR: C:\\BBS\\TRIBBS.SYS not found!",
       [] {}},
      {"Door32SysMissing",
       door::ReadDoor32Sys,
       nullptr,
       {},
       "\xfe ERROR: C:\\BBS\\DOOR32.SYS not found!",
       [] {}},
      {"Door32SysUnreadable", door::ReadDoor32Sys, "door32.sys",
       With(Door32Lines(), [](auto& l) { l[7] = "high"; }),
       "\xfe ERROR reading from file: C:\\BBS\\DOOR32.SYS!",
       [] {
         EXPECT_EQ(gDoor.UserName, "John Q Public");
         EXPECT_EQ(gDoor.UserAlias, "Johnny");
       }},
      {"DoorSysUnreadable", door::ReadDoorSys, "door.sys",
       With(tbtest::DoorSysLines(), [](auto& l) { l[3] = "three"; }),
       "\xfe ERROR: Could not read from file: C:\\BBS\\DOOR.SYS",
       [] {
         EXPECT_EQ(gDoor.ComPortNumber, 2);
         EXPECT_EQ(gDoor.BaudRate, 2400);
       }},
      // The number token runs up to the blank, so "2400,N,8,1" is not a number.
      {"DorinfoDefSpeedWithoutABlank", door::ReadDorinfoDef, "dorinfo1.def",
       With(DorinfoLines(), [](auto& l) { l[4] = "2400,N,8,1"; }),
       "\xfe ERROR reading from file: C:\\BBS\\DORINFO1.DEF",
       [] { EXPECT_EQ(gDoor.ComPortNumber, 1); }},
      {"CallinfoBbsUnreadable", door::ReadCallinfoBbs, "callinfo.bbs",
       With(CallinfoLines(), [](auto& l) { l[3] = "high"; }),
       "\xfe ERROR reading from file: C:\\BBS\\CALLINFO.BBS!",
       [] {
         EXPECT_EQ(gDoor.UserName, "John Public");
         EXPECT_EQ(gDoor.UserAlias, "John Public");
         EXPECT_EQ(gDoor.BaudRate, 9600);
         EXPECT_EQ(gDoor.CallerLocation, "Springfield");
       }},
      {"SfdoorsDatUnreadable", door::ReadSfdoorsDat, "sfdoors.dat",
       With(SfdoorsLines(), [](auto& l) { l[5] = "two"; }),
       "\xfe ERROR reading from file: C:\\BBS\\SFDOORS.DAT!",
       [] {
         EXPECT_EQ(gDoor.UserName, "JOHN PUBLIC");
         EXPECT_EQ(gDoor.BaudRate, 9600);
       }},
      {"ChainTxtUnreadable", door::ReadChainTxt, "CHAIN.TXT",
       With(ChainLines("3600"), [](auto& l) { l[10] = "level"; }),
       "\xfe ERROR reading from file: C:\\BBS\\CHAIN.TXT!",
       [] {
         EXPECT_EQ(gDoor.UserAlias, "Johnny");
         EXPECT_EQ(gDoor.UserName, "John Public");
       }},
      {"TribbsSysUnreadable", door::ReadTribbsSys, "tribbs.sys",
       With(TribbsLines(), [](auto& l) { l[6] = "many"; }),
       "\xfe ERROR reading from file: C:\\BBS\\TRIBBS.SYS!",
       [] {
         EXPECT_EQ(gDoor.UserName, "John Public");
         EXPECT_EQ(gDoor.SecurityLevel, 70);
       }},
  };
  return cases;
}

class DropFileFailureTest : public DropFileTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DropFileFailureTest, ReportsTheLineAndEndsWithTheSetUpFailureCode) {
  const FailureCase& c = GetParam();
  // Without a file name nothing is written, and the reader meets an empty directory.
  if (c.fileName != nullptr) Write(c.fileName, DosLines(c.lines));
  EXPECT_EQ(Run(c.reader), door::kExitSetupFailure);
  ExpectReport(c.line);
  // Comes after the run because it looks at gDoor as the failed reader left it.
  c.storedBefore();
}

INSTANTIATE_TEST_SUITE_P(Formats, DropFileFailureTest, ::testing::ValuesIn(FailureCases()),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.name);
                         });

// With every handle taken, a drop file that is there is not reported missing: the report and
// the sysop's log say what is wrong.
TEST_F(DropFileTest, NoHandleLeftIsNoMissingFile) {
  Write("door.sys", DosLines(tbtest::DoorSysLines()));
  std::vector<uint16_t> taken;
  // Opens the same file again and again until DOS refuses, which uses up the handles. There is no
  // step expression: the loop ends when Open returns something other than kOk.
  for (uint16_t handle = 0; pc::dos::Open("C:\\BBS\\DOOR.SYS", pc::dos::OpenMode::Read,
                                          handle) == pc::dos::kOk;) {
    taken.push_back(handle);
  }
  EXPECT_EQ(Run(door::ReadDoorSys), door::kExitSetupFailure);
  ExpectReport("\xfe ERROR: C:\\BBS\\DOOR.SYS: too many open files!");
  const std::vector<std::string>& log = pc_.host().SysopLogLines();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find("too many open files"), std::string::npos) << log.back();
  // The handles are held until here, since one given back earlier would let the reader open its
  // file. They are closed so that the test leaves none behind.
  for (uint16_t handle : taken) pc::dos::Close(handle);
}

TEST_F(DropFileTest, MessagesShowTheDropPathUpperCased) {
  // Nothing is written under this path, so the reader fails and has to print it.
  gDoor.DropPath = "c:\\bbs\\node1\\";
  EXPECT_EQ(Run(door::ReadDoorSys), door::kExitSetupFailure);
  ExpectReport("\xfe ERROR: C:\\BBS\\NODE1\\DOOR.SYS not found!");
}

TEST_F(DropFileTest, AGoodReadWritesNothingOnTheConsole) {
  Write("door.sys", DosLines(tbtest::DoorSysLines()));
  EXPECT_EQ(Run(door::ReadDoorSys), 0);
  ExpectNoReport();
  EXPECT_EQ(gDoor.UserName, "John Q Public");
}

// A file that ends before its first line end is read (every field empty, no port) and named,
// with what is wrong, in the sysop's log; one that merely ends early is not.
TEST_F(DropFileTest, ADropFileThatSaysNothingIsNamedInTheSysopsLog) {
  const std::string said =
      "C:\\BBS\\DOOR.SYS says nothing: it ends before its first line end (an empty file, or a "
      "Ctrl-Z before any line end)";
  struct Case {
    const char* what;
    std::string content;
    bool named;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"a Ctrl-Z first", std::string("COM1:\x1a", 6) + "\r\n38400\r\n", true},
      {"LF line ends, read as lines", "COM0:\n38400\n", false},
      {"two lines and no more", "COM0:\r\n0\r\n", false},
  };
  for (const Case& c : cases) {
    // The cases share one machine, so the record is made new for each of them, and DropPath has to
    // be set again because the assignment clears it.
    gDoor = DoorInfo{};
    gDoor.DropPath = "C:\\BBS\\";
    // The log keeps growing over the cases, so a case is judged by the lines it adds and not by
    // the total.
    size_t before = pc_.host().SysopLogLines().size();
    Write("door.sys", c.content);
    // A file that says nothing is still no set-up failure: the exit code is 0 and the warning is
    // the only sign.
    EXPECT_EQ(Run(door::ReadDoorSys), 0) << c.what;
    EXPECT_EQ(gDoor.UserName, "") << c.what;
    const std::vector<std::string>& log = pc_.host().SysopLogLines();
    if (c.named) {
      ASSERT_EQ(log.size(), before + 1) << c.what;
      EXPECT_EQ(log.back(), said) << c.what;
      // The prefix takes 10 columns, so 70 characters of the message fill the 80 of the first row;
      // the log has the whole text.
      EXPECT_EQ(tbtest::ScreenRow(pc_, 1), "tollbell: " + said.substr(0, 70)) << c.what;
    } else {
      EXPECT_EQ(log.size(), before) << c.what;
    }
  }
}

TEST_F(DropFileTest, FileNamesAreFoundWithoutRegardToCase) {
  // The host directory is in lower case while DropPath says BBS, and the two files differ in case
  // as well, so every part of the path is matched without regard to case.
  tbtest::WriteFile(pc_.HostPath("bbs/DOOR.SYS"), DosLines(tbtest::DoorSysLines()));
  tbtest::WriteFile(pc_.HostPath("bbs/chain.txt"), DosLines(ChainLines("3600")));
  EXPECT_EQ(Run(door::ReadDoorSys), 0);
  EXPECT_EQ(gDoor.UserAlias, "Johnny");
  // Clears what DOOR.SYS filled in, so the speed below can come from CHAIN.TXT alone.
  gDoor = DoorInfo{};
  gDoor.DropPath = "C:\\BBS\\";
  EXPECT_EQ(Run(door::ReadChainTxt), 0);
  ExpectNoReport();
  EXPECT_EQ(gDoor.BaudRate, 14400);
}

// A BBS often leaves its drop file read-only for the door, which only reads it.
TEST_F(DropFileTest, AReadOnlyDropFileIsRead) {
  Write("door.sys", DosLines(tbtest::DoorSysLines()));
  ASSERT_EQ(chmod(pc_.HostPath("BBS/door.sys").c_str(), 0444), 0);
  con::RecordFile probe;
  // Shows that writing really is refused. A host user such as root is not bound by permission
  // bits, and then the checks below would pass without proving anything.
  ASSERT_NE(con::RecordOpen(probe, "C:\\BBS\\DOOR.SYS", 128, con::RecordMode::ReadWrite), 0)
      << "the fixture must refuse writing";

  EXPECT_TRUE(door::CanOpenFile("C:\\BBS\\DOOR.SYS"));
  EXPECT_EQ(Run(door::ReadDoorSys), 0);
  ExpectNoReport();
  DoorInfo expected;
  GoodDoorSys(expected);
  EXPECT_EQ(CallerFields(gDoor), CallerFields(expected));
}

TEST_F(DropFileTest, CanOpenFileNeedsANameAndAnOpenableFile) {
  Write("here.txt", "x");
  // A directory exists but cannot be opened as a file, so existing is not enough for CanOpenFile.
  tbtest::MakeDirs(pc_.HostPath("BBS/folder"));
  EXPECT_TRUE(door::CanOpenFile("C:\\BBS\\HERE.TXT"));
  EXPECT_FALSE(door::CanOpenFile(""));
  EXPECT_FALSE(door::CanOpenFile("C:\\BBS\\GONE.TXT"));
  EXPECT_FALSE(door::CanOpenFile("C:\\NOWHERE\\HERE.TXT"));
  EXPECT_FALSE(door::CanOpenFile("C:\\BBS\\FOLDER"));
}

// The presence test and the opening use different spellings of TRIBBS.SYS: on a host that
// tells letter case apart, a directory of the opening spelling passes the presence test of the
// file and then fails to open.
TEST_F(DropFileTest, TribbsSysThatCannotBeOpenedGivesTheOpenFailureLine) {
  Write("tribbs.sys", DosLines(TribbsLines()));
  tbtest::MakeDirs(pc_.HostPath("BBS/TRIBBS.SYS"));
  EXPECT_EQ(Run(door::ReadTribbsSys), door::kExitSetupFailure);
  ExpectReport("\xfe ERROR opening file:  C:\\BBS\\TRIBBS.SYS!");
  // The opening fails before the first line is read, so nothing has been stored, unlike a failure
  // at a later line.
  EXPECT_EQ(CallerFields(gDoor), CallerFields(DoorInfo{}));
}

TEST(TrimBlanksTest, RemovesOnlyBlanksAtBothEnds) {
  struct Case {
    // Strings with a NUL inside are built with an explicit length, because a plain literal would
    // end at the first NUL.
    std::string in, out;
  } cases[] = {
      {"  JOHN PUBLIC   ", "JOHN PUBLIC"},
      {"     ", ""},
      {"", ""},
      {"x", "x"},
      {"\tx\t", "\tx\t"},
      {" a  b ", "a  b"},
      // Other fill characters, NUL included, stay.
      {std::string("\0x\0", 3), std::string("\0x\0", 3)},
      {std::string(" \0 ", 3), std::string("\0", 1)},
  };
  for (Case& c : cases) {
    // TrimBlanks changes its argument in place, so it works on a copy and the input stays
    // available for the message.
    std::string s = c.in;
    door::TrimBlanks(s);
    EXPECT_EQ(s, c.out) << "from '" << c.in << "'";
  }
}

// ---- PCBoard: PCBOARD.SYS and a record of USERS ----

struct PcboardFields {
  std::string speed = "19200";
  // Counts from 1: the value 2 means the second record of USERS, at byte 400.
  int16_t userRecord = 2;
  // The blank in front is there to be trimmed; the expected name lacks it.
  std::string name = " JOHN PUBLIC";
  int16_t minutes = 42;
  uint8_t node = 4;
  char port = '1';
  char errorFlag = '1';
  char graphics = 'Y';
};

// Bytes the door does not use are filled with '#', so that a field read from the wrong place
// or trimmed wrongly shows.
std::string PcboardSys(const PcboardFields& f) {
  std::string r(128, '#');
  // Pads the text with blanks, or cuts it, to exactly the given width and overwrites that many
  // bytes, so the record stays 128 bytes long and no field runs into its neighbour.
  auto put = [&r](std::size_t offset, const std::string& text, std::size_t width) {
    std::string padded = text;
    padded.resize(width, ' ');
    r.replace(offset, width, padded);
  };
  r[9] = '-';
  r[10] = f.errorFlag;
  r[11] = f.graphics;
  put(18, f.speed, 5);
  // Low byte first: 2 is stored as 02 00 and -1 as FF FF. The minutes below are stored the same
  // way, so -5 becomes FB FF.
  r[23] = static_cast<char>(f.userRecord & 0xFF);
  r[24] = static_cast<char>((f.userRecord >> 8) & 0xFF);
  put(84, f.name, 25);
  r[109] = static_cast<char>(f.minutes & 0xFF);
  r[110] = static_cast<char>((f.minutes >> 8) & 0xFF);
  r[111] = static_cast<char>(f.node);
  r[125] = f.port;
  return r;
}

std::string UsersRecord(const std::string& city, const std::string& phone, uint8_t level) {
  // A user takes 400 bytes. Those next to the city, phone and level stay '#', so a field read a
  // byte too far shows one.
  std::string r(400, '#');
  std::string c = city, p = phone;
  c.resize(24, ' ');
  p.resize(13, ' ');
  r.replace(25, 24, c);
  r.replace(61, 13, p);
  r[107] = static_cast<char>(level);
  return r;
}

std::string ThreeUsers() {
  // The middle record belongs to the good case and its city starts with two blanks that must go.
  // The others differ in every field, so a record number that is off by one shows.
  return UsersRecord("FIRST CITY", "111-1111", 10) +
         UsersRecord("  SPRINGFIELD IL", "555-1234", 105) +
         UsersRecord("THIRD CITY", "333-3333", 30);
}

void GoodPcboard(DoorInfo& d) {
  d.ComPortNumber = 1;
  d.ErrorCorrected = true;
  d.NodeNumber = 4;
  d.BaudRate = 19200;
  d.UserName = d.UserAlias = "JOHN PUBLIC";
  d.CallerLocation = "SPRINGFIELD IL";
  d.AnsiEnabled = true;
  d.SecurityLevel = 105;
  d.MinutesLeft = 42;
  d.CallerPhone = "555-1234";
}

struct PcboardCase {
  const char* name;
  PcboardFields fields;
  std::function<void(DoorInfo&)> expected;
};

const std::vector<PcboardCase>& PcboardCases() {
  static const std::vector<PcboardCase> cases = {
      {"Good", PcboardFields{}, GoodPcboard},
      {"ShortSpeedTrimmed", PcboardFields{.speed = " 2400"},
       [](DoorInfo& d) {
         GoodPcboard(d);
         // The five-character field holds " 2400"; the blank in front does not spoil the number.
         d.BaudRate = 2400;
       }},
      // A local logon writes a word where the speed goes: local mode.
      {"WordAsSpeed", PcboardFields{.speed = "Local"},
       [](DoorInfo& d) {
         GoodPcboard(d);
         // A word gives 0 here instead of ending the reader, as an unreadable speed does in
         // DORINFO1.DEF.
         d.BaudRate = 0;
       }},
      {"BlankPortIsNoPort", PcboardFields{.port = ' '},
       [](DoorInfo& d) {
         GoodPcboard(d);
         // The port is the character's code less that of '0': a blank is 32, and 32 - 48 = -16.
         // The value is stored without a range check.
         d.ComPortNumber = -16;
       }},
      {"NoErrorCorrectionNoGraphics", PcboardFields{.errorFlag = '0', .graphics = 'N'},
       [](DoorInfo& d) {
         GoodPcboard(d);
         d.ErrorCorrected = false;
         d.AnsiEnabled = false;
       }},
      {"FirstUserRecord", PcboardFields{.userRecord = 1, .node = 255},
       [](DoorInfo& d) {
         GoodPcboard(d);
         // The node is one unsigned byte, so 255 stays 255 and does not turn into -1.
         d.NodeNumber = 255;
         d.CallerLocation = "FIRST CITY";
         d.CallerPhone = "111-1111";
         d.SecurityLevel = 10;
       }},
      {"NegativeMinutes", PcboardFields{.minutes = -5},
       [](DoorInfo& d) {
         GoodPcboard(d);
         // The minutes are a signed 16-bit number, so a caller over the limit comes through as
         // negative.
         d.MinutesLeft = -5;
       }},
  };
  return cases;
}

class PcboardReadTest : public DropFileTest, public ::testing::WithParamInterface<PcboardCase> {};

TEST_P(PcboardReadTest, FillsTheFieldsFromBothRecords) {
  const PcboardCase& c = GetParam();
  Write("pcboard.sys", PcboardSys(c.fields));
  Write("USERS", ThreeUsers());
  // This format sets the error-correction flag both ways.
  gDoor.ErrorCorrected = true;
  EXPECT_EQ(Run(door::ReadPcboardSys), 0);
  ExpectNoReport();
  DoorInfo expected;
  c.expected(expected);
  EXPECT_EQ(CallerFields(gDoor), CallerFields(expected));
}

INSTANTIATE_TEST_SUITE_P(Records, PcboardReadTest, ::testing::ValuesIn(PcboardCases()),
                         [](const ::testing::TestParamInfo<PcboardCase>& info) {
                           return std::string(info.param.name);
                         });

struct PcboardFailure {
  const char* name;
  std::string pcboardSys;  // empty: missing
  std::string users;       // empty: missing
  std::string line;
};

const std::vector<PcboardFailure>& PcboardFailures() {
  // PCBOARD.SYS must have all its 128 bytes, so 127 fail. With three users the record numbers 0,
  // -1 and 4 name no record, and 1199 bytes leave the third one byte short of 400. These USERS
  // cases end in the same read-failure line.
  static const std::vector<PcboardFailure> cases = {
      {"PcboardSysMissing", "", ThreeUsers(), "\xfe ERROR: C:\\BBS\\PCBOARD.SYS not found!"},
      {"UsersMissing", PcboardSys({}), "", "\xfe ERROR: C:\\BBS\\USERS not found!"},
      {"PcboardSysShort", PcboardSys({}).substr(0, 127), ThreeUsers(),
       "\xfe ERROR reading from file: C:\\BBS\\PCBOARD.SYS!"},
      {"RecordNumberZero", PcboardSys({.userRecord = 0}), ThreeUsers(),
       "\xfe ERROR reading from file: C:\\BBS\\USERS!"},
      {"RecordNumberNegative", PcboardSys({.userRecord = -1}), ThreeUsers(),
       "\xfe ERROR reading from file: C:\\BBS\\USERS!"},
      {"RecordNumberPastTheEnd", PcboardSys({.userRecord = 4}), ThreeUsers(),
       "\xfe ERROR reading from file: C:\\BBS\\USERS!"},
      {"LastUserRecordShort", PcboardSys({.userRecord = 3}), ThreeUsers().substr(0, 1199),
       "\xfe ERROR reading from file: C:\\BBS\\USERS!"},
  };
  return cases;
}

class PcboardFailureTest : public DropFileTest,
                           public ::testing::WithParamInterface<PcboardFailure> {};

TEST_P(PcboardFailureTest, ReportsAndStoresNothing) {
  const PcboardFailure& c = GetParam();
  // An empty string means the file is not written at all, which tests a missing file and not an
  // empty one.
  if (!c.pcboardSys.empty()) Write("pcboard.sys", c.pcboardSys);
  if (!c.users.empty()) Write("USERS", c.users);
  EXPECT_EQ(Run(door::ReadPcboardSys), door::kExitSetupFailure);
  ExpectReport(c.line);
  // Unlike the text readers, this one stores nothing until both records have been read: even the
  // name from a good PCBOARD.SYS is absent when USERS fails.
  EXPECT_EQ(CallerFields(gDoor), CallerFields(DoorInfo{}));
}

INSTANTIATE_TEST_SUITE_P(Records, PcboardFailureTest, ::testing::ValuesIn(PcboardFailures()),
                         [](const ::testing::TestParamInfo<PcboardFailure>& info) {
                           return std::string(info.param.name);
                         });

// USERS is tested as "USERS" and opened as "users"; see the TRIBBS.SYS case above.
TEST_F(DropFileTest, UsersThatCannotBeOpenedGivesItsOpenFailureLine) {
  Write("pcboard.sys", PcboardSys({}));
  Write("USERS", ThreeUsers());
  tbtest::MakeDirs(pc_.HostPath("BBS/users"));
  // The path is in lower case here, yet the report has to show it in upper case.
  gDoor.DropPath = "c:\\bbs\\";
  EXPECT_EQ(Run(door::ReadPcboardSys), door::kExitSetupFailure);
  ExpectReport("\xfe ERROR opening file:  C:\\BBS\\USERS!");
  EXPECT_EQ(CallerFields(gDoor), CallerFields(DoorInfo{}));
}

TEST_F(DropFileTest, AReadOnlyPcboardPairIsRead) {
  Write("pcboard.sys", PcboardSys({}));
  Write("USERS", ThreeUsers());
  // Both files lose their write permission, so asking for write access to either would make the
  // reader fail.
  ASSERT_EQ(chmod(pc_.HostPath("BBS/pcboard.sys").c_str(), 0444), 0);
  ASSERT_EQ(chmod(pc_.HostPath("BBS/USERS").c_str(), 0444), 0);
  EXPECT_EQ(Run(door::ReadPcboardSys), 0);
  ExpectNoReport();
  DoorInfo expected;
  GoodPcboard(expected);
  EXPECT_EQ(CallerFields(gDoor), CallerFields(expected));
}

}  // namespace
