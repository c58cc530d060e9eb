// Leaving a message: the two entries byte for byte, how the lines end, the recipients' files,
// the Ctrl-Z cut, a short configuration, the control bytes kept out of the files, and the file
// errors that end the door with their DOS error number.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "door/control/sysop_keys.h"
#include "support/door_scenario.h"
#include "support/pager_fixtures.h"
#include "support/setup_fixtures.h"
#include "support/temp_dir.h"

namespace {

using tbtest::DoorScenario;

std::string Times(const std::string& piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

std::string Dos(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& line : lines) s += line + "\r\n";
  return s;
}

const std::string kLogSeparator = "   " + Times("=\x7f= ", 17) + "=\x7f = ";
const std::string kDisplaySeparator = "  @X04" + Times("=\x7f=-", 17) + "=\x7f=@X0C ";

std::string LogEntry(const std::string& name, const std::vector<std::string>& lines) {
  std::vector<std::string> all = {kLogSeparator,
                                  "June 15, 1996 -=- " + name + " Left The Following Message:"};
  all.insert(all.end(), lines.begin(), lines.end());
  return Dos(all);
}

std::string DisplayEntry(const std::string& time, const std::string& name,
                         const std::vector<std::string>& lines) {
  std::vector<std::string> all = {
      "@CLS@",
      "",
      "",
      "",
      "",
      kDisplaySeparator,
      "   @X0FJune 15, 1996 -=-" + time + " -=- " + name + " Said:@X0C ",
      ""};
  for (const std::string& line : lines) all.push_back("   " + line);
  all.insert(all.end(), {kDisplaySeparator, "", "", std::string(26, ' ') + "@X0F@PAUSE@", "@CLS@"});
  return Dos(all);
}

// A local visit: the sysop logs on as Sam Caller, presses L and the recipient, types the keys,
// and ends the door with F9 at the menu.
struct Visit {
  std::vector<std::string> config = tbtest::PagerConfig();
  pc::sim::DateTime start;
  std::string keys;  // after L
  bool folders = true;
};

struct VisitResult {
  int exitCode;
  std::string log, display1, display7;
};

VisitResult RunVisit(const Visit& v) {
  tbtest::DoorRun run = tbtest::LocalPagerRun(v.config);
  run.start = v.start;
  DoorScenario s(run);
  if (v.folders) tbtest::MakeMessageFolders(s);
  tbtest::TypeLogonName(s, "Sam Caller");
  s.host().TextAt(1000, "l" + v.keys);
  s.host().ExtendedKeyAt(60000, door::kScanF9);
  VisitResult r;
  r.exitCode = tbtest::RunPager(s);
  r.log = s.FileText(tbtest::CallersLogPath());
  r.display1 = s.FileText(tbtest::DisplayFilePath("1"));
  r.display7 = s.FileText(tbtest::DisplayFilePath("7"));
  return r;
}

struct TimeCase {
  int hour, minute;
  std::string text;
};

// The sysop's log event that starts with prefix (the last such), or "" when there is none.
std::string LogEventStartingWith(DoorScenario& s, const std::string& prefix) {
  const std::vector<std::string>& events = s.host().SysopLogLines();
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if (it->rfind(prefix, 0) == 0) return *it;
  }
  return "";
}

TEST(LeaveMessage, BothEntriesByteForByteWithTheDoorsStartTime) {
  const TimeCase cases[] = {
      {21, 5, " 9:05 pm"}, {10, 30, "10:30 am"}, {0, 7, " 0:07 am"}, {12, 0, "12:00 pm"}};
  for (const TimeCase& c : cases) {
    Visit v;
    v.start.hour = c.hour;
    v.start.minute = c.minute;
    v.keys = "1Hello sysop\r/S\r";
    VisitResult r = RunVisit(v);
    ASSERT_EQ(r.exitCode, 0) << c.text;
    EXPECT_EQ(r.log, LogEntry("Sam Caller", {"Hello sysop", " ", "", "", ""})) << c.text;
    EXPECT_EQ(r.display1, DisplayEntry(c.text, "Sam Caller", {"Hello sysop", " ", "", "", ""}))
        << c.text;
  }
}

struct LinesCase {
  const char* what;
  std::string keys;  // recipient and lines
  std::vector<std::string> written;
};

TEST(LeaveMessage, HowTheLinesEnd) {
  const std::string full(68, 'x');
  const LinesCase cases[] = {
      {"/S on the first line", "1/S\r", {" ", "", "", "", ""}},
      {"/s works the same", "1one\r/s\r", {"one", " ", "", "", ""}},
      {"/S with a blank or a longer word is text",
       "1 /S\r/SAVE\r/S \rfour\r/S\r",
       {" /S", "/SAVE", "/S ", "four", " "}},
      {"five full lines", "1" + Times(full + "\r", 5), {full, full, full, full, full}},
      {"empty lines stay empty", "1\r\r\r\r\r", {"", "", "", "", ""}},
      {"the 69th key is dropped, Backspace frees a place",
       "1" + std::string(70, 'y') + "\x08" + "AB\r/S\r",
       {std::string(67, 'y') + "A", " ", "", "", ""}},
      {"keys other than 1 and 2 are ignored at the question",
       "x3\r1hi\r/S\r",
       {"hi", " ", "", "", ""}},
      {"control bytes stay out of the files",
       "1red \x1b[31malert\x07!\r/S\r",
       {"red [31malert!", " ", "", "", ""}},
  };
  for (const LinesCase& c : cases) {
    Visit v;
    v.keys = c.keys;
    VisitResult r = RunVisit(v);
    ASSERT_EQ(r.exitCode, 0) << c.what;
    EXPECT_EQ(r.log, LogEntry("Sam Caller", c.written)) << c.what;
    EXPECT_EQ(r.display1, DisplayEntry(" 9:05 pm", "Sam Caller", c.written)) << c.what;
  }
}

TEST(LeaveMessage, TheEchoStaysAsTypedWhileTheFilesGetNoControlBytes) {
  DoorScenario s(tbtest::RemotePagerRun());
  tbtest::MakeMessageFolders(s);
  s.line().BytesAt(20000, "L");
  s.line().BytesAt(20100, "1");
  s.line().BytesAt(20200, "a\x1b[2Jb\r/S\r");
  s.line().BytesAt(40000, "Q");
  ASSERT_EQ(tbtest::RunPager(s), 0);
  EXPECT_NE(s.CallerReceived().find("a\x1b[2Jb\x1b[0;37;40m\r\n"), std::string::npos);
  EXPECT_EQ(s.FileText(tbtest::CallersLogPath()),
            LogEntry("John Q Public", {"a[2Jb", " ", "", "", ""}));
  EXPECT_EQ(s.FileText(tbtest::DisplayFilePath("1")),
            DisplayEntry(" 9:05 pm", "John Q Public", {"a[2Jb", " ", "", "", ""}));
}

TEST(LeaveMessage, ACallersDelCorrectsTheTypoInBothFiles) {
  DoorScenario s(tbtest::RemotePagerRun());
  tbtest::MakeMessageFolders(s);
  s.line().BytesAt(20000, "L");
  s.line().BytesAt(20100, "1");
  s.line().BytesAt(20200, "calx\x7fl me\r/S\r");
  s.line().BytesAt(40000, "Q");
  ASSERT_EQ(tbtest::RunPager(s), 0);
  EXPECT_NE(s.CallerReceived().find("calx\x08 \x08l me"), std::string::npos);
  EXPECT_EQ(s.FileText(tbtest::CallersLogPath()),
            LogEntry("John Q Public", {"call me", " ", "", "", ""}));
  EXPECT_EQ(s.FileText(tbtest::DisplayFilePath("1")),
            DisplayEntry(" 9:05 pm", "John Q Public", {"call me", " ", "", "", ""}));
}

// A BBS that lets callers choose their name hands over whatever they chose: the files get the
// name without its control bytes, so it can neither drive the reader's terminal nor pass for
// a heading; the screens show it as read.
TEST(LeaveMessage, TheCallersNameGoesIntoTheFilesWithoutControlBytes) {
  const std::string forged = "December 1, 1999 -=- Jane Sysop Left The Following Message:";
  const std::string name = "Evil\x1b[2J\x07\x0b" + forged + "\x7f\x01";
  const std::string cleaned = "Evil[2J" + forged;
  tbtest::DoorRun run = tbtest::RemotePagerRun();
  std::vector<std::string> doorSys = tbtest::DoorSysLines();
  doorSys[9] = name;
  run.dropFiles = {{"DOOR.SYS", tbtest::DosLines(doorSys)}};
  DoorScenario s(run);
  tbtest::MakeMessageFolders(s);
  s.line().BytesAt(20000, "L");
  s.line().BytesAt(20100, "1");
  s.line().BytesAt(20200, "hello\r/S\r");
  s.host().ExtendedKeyAt(40000, door::kScanF9);
  tbtest::ScreenCopy atEnd;
  ASSERT_EQ(tbtest::RunPager(s, &atEnd), 0);
  EXPECT_EQ(s.FileText(tbtest::CallersLogPath()),
            LogEntry(cleaned, {"hello", " ", "", "", ""}));
  EXPECT_EQ(s.FileText(tbtest::DisplayFilePath("1")),
            DisplayEntry(" 9:05 pm", cleaned, {"hello", " ", "", "", ""}));
  // The status line shows the name's first bytes as they are, ESC glyph included.
  EXPECT_EQ(atEnd.Text(2, 24, 9), "Evil\x1b[2J\x07");
}

TEST(LeaveMessage, ACallerWhoHangsUpDuringEntryEndsTheDoorAndNothingIsWritten) {
  DoorScenario s(tbtest::RemotePagerRun());
  tbtest::MakeMessageFolders(s);
  s.line().BytesAt(20000, "L");
  s.line().BytesAt(20100, "1");
  s.line().BytesAt(20200, "half a line\rand more");
  s.line().CarrierAt(25000, false);
  ASSERT_EQ(tbtest::RunPager(s), 0);
  EXPECT_LE(s.ElapsedMs(), 25100);
  EXPECT_NE(s.CallerText().find("Loss of Carrier Detected!"), std::string::npos);
  EXPECT_FALSE(tbtest::FileExistsOnHost(s.pc().HostPath(tbtest::CallersLogPath())));
  EXPECT_FALSE(tbtest::FileExistsOnHost(s.pc().HostPath(tbtest::DisplayFilePath("1"))));
}

TEST(LeaveMessage, RecipientTwoIsFiledUnderLine10) {
  Visit v;
  v.keys = "2For the co-sysop\r/S\r";
  VisitResult r = RunVisit(v);
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.display7,
            DisplayEntry(" 9:05 pm", "Sam Caller", {"For the co-sysop", " ", "", "", ""}));
  EXPECT_EQ(r.display1, "");
  EXPECT_EQ(r.log, LogEntry("Sam Caller", {"For the co-sysop", " ", "", "", ""}));
}

TEST(LeaveMessage, TheRecipientQuestion) {
  DoorScenario s(tbtest::LocalPagerRun());
  tbtest::MakeMessageFolders(s);
  tbtest::TypeLogonName(s, "Sam Caller");
  s.host().TextAt(1000, "l");
  s.host().ExtendedKeyAt(2000, door::kScanF9);  // at the question
  tbtest::ScreenCopy question;
  ASSERT_EQ(tbtest::RunPager(s, &question), 0);
  EXPECT_EQ(question.Text(21, 12, 40), "Who Do You Want To Leave The Message To?");
  EXPECT_EQ(question.Attr(21, 12), 0x0E);
  EXPECT_EQ(question.Text(30, 15, 14), "1 - Jane Sysop");
  EXPECT_EQ(question.Text(30, 17, 12), "2 - Co Sysop");
  EXPECT_EQ(question.Attr(30, 17), 0x0F);
  EXPECT_EQ(question.Text(11, 16, 11), std::string(11, ' '));  // the menu row is wiped
  // Nothing is written when the door ends at the question.
  EXPECT_EQ(s.FileText(tbtest::CallersLogPath()), "");
}

TEST(LeaveMessage, TheEntryBoxAndAnExitDuringEntry) {
  DoorScenario t(tbtest::LocalPagerRun());
  tbtest::MakeMessageFolders(t);
  tbtest::TypeLogonName(t, "Sam Caller");
  t.host().TextAt(1000, "l1first\r");
  t.host().ExtendedKeyAt(2000, door::kScanF9);  // while line 2 is typed
  tbtest::ScreenCopy entry;
  ASSERT_EQ(tbtest::RunPager(t, &entry), 0);
  EXPECT_EQ(entry.Text(13, 12, 56), "You Have 5 Lines With 68 Chars.  /S Ends & Saves Message");
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(entry.Char(5, 13 + k), '0' + k);
  EXPECT_EQ(entry.Text(7, 14, 5), "first");
  EXPECT_EQ(entry.Attr(7, 14), 0x0C);  // typed text in light red
  EXPECT_EQ(entry.Text(4, 19, 72), std::string(72, ' '));
  // An exit from inside the entry writes nothing.
  EXPECT_FALSE(tbtest::FileExistsOnHost(t.pc().HostPath(tbtest::CallersLogPath())));
  EXPECT_FALSE(tbtest::FileExistsOnHost(t.pc().HostPath(tbtest::DisplayFilePath("1"))));
}

TEST(LeaveMessage, TheCallerReceivesTheEntryBoxByteForByte) {
  DoorScenario s(tbtest::RemotePagerRun());
  tbtest::MakeMessageFolders(s);
  s.line().BytesAt(20000, "L");
  s.line().BytesAt(30000, "1");
  s.line().BytesAt(40000, "/S\r");
  s.line().BytesAt(60000, "Q");
  ASSERT_EQ(tbtest::RunPager(s), 0);
  const std::string white = "\x1b[0;1;37;40m", lineEnd = "\x1b[0;37;40m\r\n";
  const std::string blank(72, ' ');
  // Row 12 in the colour left by the question, then white; the numbered rows are lines.
  std::string expected = "\x1b[12;4H" + blank + white + "\x1b[13;4H" + blank;
  for (int k = 1; k <= 5; ++k) {
    expected += "\x1b[" + std::to_string(13 + k) + ";4H " + std::to_string(k) +
                std::string(70, ' ') + lineEnd + white;
  }
  for (int row = 19; row <= 21; ++row) expected += "\x1b[" + std::to_string(row) + ";4H" + blank;
  expected += "\x1b[12;13HYou Have 5 Lines With 68 Chars.  /S Ends & Saves Message" + lineEnd +
              white + "\x1b[0;37;40m\x1b[0;1;31;40m\x1b[14;7H";
  const std::string& got = s.CallerReceived();
  std::size_t at = got.find("\x1b[12;4H");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(got.substr(at, expected.size()), expected);
}

TEST(LeaveMessage, TwoMessagesAppendTwoEntriesAndACtrlZTailIsCut) {
  DoorScenario s(tbtest::LocalPagerRun());
  tbtest::MakeMessageFolders(s);
  tbtest::WriteFile(s.pc().HostPath(tbtest::CallersLogPath()), "Earlier entry\r\n\x1a\x1a\x1a");
  tbtest::TypeLogonName(s, "Sam Caller");
  s.host().TextAt(1000, "l1first\r/S\rl1second\r/S\r");
  s.host().ExtendedKeyAt(60000, door::kScanF9);
  ASSERT_EQ(tbtest::RunPager(s), 0);
  EXPECT_EQ(s.FileText(tbtest::CallersLogPath()),
            "Earlier entry\r\n" + LogEntry("Sam Caller", {"first", " ", "", "", ""}) +
                LogEntry("Sam Caller", {"second", " ", "", "", ""}));
  EXPECT_EQ(s.FileText(tbtest::DisplayFilePath("1")),
            DisplayEntry(" 9:05 pm", "Sam Caller", {"first", " ", "", "", ""}) +
                DisplayEntry(" 9:05 pm", "Sam Caller", {"second", " ", "", "", ""}));
}

TEST(LeaveMessage, AFiveLineConfiguration) {
  std::vector<std::string> config = tbtest::PagerConfig();
  config.resize(5);
  tbtest::DoorRun run = tbtest::LocalPagerRun(config);
  DoorScenario s(run);
  tbtest::MakeDirs(s.pc().HostPath("NWORK"));
  tbtest::MakeDirs(s.pc().HostPath("tribbs/display"));
  tbtest::TypeLogonName(s, "Sam Caller");
  s.host().TextAt(1000, "l2short\r/S\r");
  s.host().ExtendedKeyAt(60000, door::kScanF9);
  ASSERT_EQ(tbtest::RunPager(s), 0);
  // The log right below the root of the current drive, recipient 2's file named ".bbs".
  EXPECT_EQ(s.FileText("NWORK/callers.log"), LogEntry("Sam Caller", {"short", " ", "", "", ""}));
  EXPECT_EQ(s.FileText("tribbs/display/.bbs"),
            DisplayEntry(" 9:05 pm", "Sam Caller", {"short", " ", "", "", ""}));
}

enum class Spoil {
  NoLogFolder,
  ReadOnlyDisplay,
  DisplayIsAFolder,
  FullDisplay,
  FullLog,
  LogLockedElsewhere,
  DisplayLockedElsewhere
};

struct ErrorCase {
  const char* what;
  Spoil spoil;
  int exitCode;
  const char* failedFile;  // as the sysop's log names it
  const char* hostSaid;    // in the sysop's log, after the host path
};

// Where the disk is full in the cases that fill it: past every entry, below a spoilt file's end.
constexpr rlim_t kFullAt = 4096;

// The save journals in a private folder.
int JournalsIn(const std::string& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".jnl") == 0) ++count;
  }
  return count;
}

// Holds a lock on the whole file, as another node in the middle of its own save would.
int LockAsAnotherNode(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &whole), 0);
  return fd;
}

// A save that fails leaves neither file with any of the entry, tells the caller, names the file
// and the host's reason in the sysop's log, and ends the door with the DOS error number.
TEST(LeaveMessage, AFailedSaveTakesBothEntriesBackAndSaysSo) {
  // As the configuration and the door name them.
  const char* const log = "\\BBS\\nwork\\callers.log";
  const char* const display = "c:\\tribbs\\display\\1.bbs";
  const ErrorCase cases[] = {
      {"missing folder on the log path", Spoil::NoLogFolder, 3, log, "no such directory"},
      {"read-only display file", Spoil::ReadOnlyDisplay, 5, display, "read-only"},
      {"a folder where the display file goes", Spoil::DisplayIsAFolder, 5, display, "a directory"},
      {"display file on a full disk", Spoil::FullDisplay, 101, display, "File too large"},
      {"callers log on a full disk", Spoil::FullLog, 101, log, "File too large"},
      {"callers log held by another node past the wait", Spoil::LogLockedElsewhere, 33, log,
       "locked by another program"},
      {"display file held by another node past the wait", Spoil::DisplayLockedElsewhere, 33,
       display, "locked by another program"},
  };
  for (const ErrorCase& c : cases) {
    DoorScenario s(tbtest::LocalPagerRun());
    tbtest::MakeMessageFolders(s);
    std::string logPath = s.pc().HostPath(tbtest::CallersLogPath());
    std::string displayPath = s.pc().HostPath(tbtest::DisplayFilePath("1"));
    // What another node saved before: it stays as it was.
    const std::string before = "another node's entry\r\n";
    tbtest::WriteFile(logPath, before);
    int otherNode = -1;
    switch (c.spoil) {
      case Spoil::NoLogFolder:
        std::filesystem::remove_all(s.pc().HostPath("BBS"));
        break;
      case Spoil::ReadOnlyDisplay:
        tbtest::WriteFile(displayPath, "old\r\n");
        std::filesystem::permissions(displayPath, std::filesystem::perms::owner_read |
                                                      std::filesystem::perms::group_read |
                                                      std::filesystem::perms::others_read);
        break;
      case Spoil::DisplayIsAFolder:
        tbtest::MakeDirs(displayPath);
        break;
      case Spoil::FullDisplay:
        tbtest::WriteFile(displayPath, std::string(kFullAt - 2, 'x') + "\r\n");
        break;
      case Spoil::FullLog:
        tbtest::WriteFile(logPath, before + std::string(kFullAt - before.size() - 2, 'x') + "\r\n");
        break;
      case Spoil::LogLockedElsewhere:
        otherNode = LockAsAnotherNode(logPath);
        break;
      case Spoil::DisplayLockedElsewhere:
        tbtest::WriteFile(displayPath, "old\r\n");
        otherNode = LockAsAnotherNode(displayPath);
        break;
    }
    tbtest::TypeLogonName(s, "Sam Caller");
    s.host().TextAt(1000, "l1doomed\r/S\r");
    s.host().ExtendedKeyAt(60000, door::kScanF9);
    {
      // The disk is full from the spoilt file's end on: no file of the door grows past it.
      bool full = c.spoil == Spoil::FullDisplay || c.spoil == Spoil::FullLog;
      std::optional<tbtest::DiskFullPast> disk;
      if (full) disk.emplace(kFullAt);
      EXPECT_EQ(tbtest::RunPager(s), c.exitCode) << c.what;
    }
    if (c.spoil != Spoil::NoLogFolder && c.spoil != Spoil::FullLog) {
      EXPECT_EQ(tbtest::ReadFile(logPath), before) << c.what;
    }
    if (c.spoil == Spoil::ReadOnlyDisplay || c.spoil == Spoil::DisplayLockedElsewhere) {
      EXPECT_EQ(tbtest::ReadFile(displayPath), "old\r\n") << c.what;
    } else if (c.spoil == Spoil::NoLogFolder || c.spoil == Spoil::LogLockedElsewhere) {
      EXPECT_FALSE(tbtest::FileExistsOnHost(displayPath)) << c.what;
    } else if (c.spoil == Spoil::FullLog) {
      EXPECT_EQ(tbtest::ReadFile(displayPath), "") << c.what;  // made, then taken back
    }
    if (otherNode >= 0) close(otherNode);
    // The save's journal goes with it.
    EXPECT_EQ(JournalsIn(s.pc().privateFolder().path()), 0) << c.what;
    EXPECT_EQ(s.Text(13, 20, 39), "Sorry, Your Message Could Not Be Saved!") << c.what;
    const std::string notSaved = LogEventStartingWith(s, "message not saved: ");
    ASSERT_FALSE(notSaved.empty()) << c.what;
    std::string expected =
        std::string("message not saved: ") + c.failedFile + ": error " + std::to_string(c.exitCode);
    EXPECT_EQ(notSaved.rfind(expected, 0), 0u) << c.what << ": " << notSaved;
    if (c.hostSaid != nullptr) {
      EXPECT_NE(notSaved.find(std::string(": ") + c.hostSaid + ")"), std::string::npos)
          << c.what << ": " << notSaved;
    }
    for (const std::string& event : s.host().SysopLogLines()) {
      EXPECT_EQ(event.find("doomed"), std::string::npos) << "the typed text stays out: " << event;
    }
    // The end signals were held for the save and let go again.
    EXPECT_EQ(s.host().EndSignalHolds(), (std::vector<bool>{true, false})) << c.what;
  }
}

TEST(LeaveMessage, ASavedMessageIsLoggedWithoutItsText) {
  DoorScenario s(tbtest::LocalPagerRun());
  tbtest::MakeMessageFolders(s);
  tbtest::TypeLogonName(s, "Sam Caller");
  s.host().TextAt(1000, "l1private words\r/S\r");
  s.host().ExtendedKeyAt(60000, door::kScanF9);
  ASSERT_EQ(tbtest::RunPager(s), 0);
  size_t bytes =
      s.FileText(tbtest::CallersLogPath()).size() + s.FileText(tbtest::DisplayFilePath("1")).size();
  EXPECT_EQ(LogEventStartingWith(s, "message saved"),
            "message saved for recipient 1 (Jane Sysop), " + std::to_string(bytes) + " bytes");
  for (const std::string& event : s.host().SysopLogLines()) {
    EXPECT_EQ(event.find("private words"), std::string::npos) << event;
  }
  EXPECT_EQ(s.host().EndSignalHolds(), (std::vector<bool>{true, false}));
}

}  // namespace
