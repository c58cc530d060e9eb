// The sysop's DOS shell (Alt-D): the caller is told, the sysop gets a plain window and the
// command interpreter named by COMSPEC; afterwards the drive and directory, the screen (on both
// sides), the status line, the colour and the cursor come back.
#include "door/control/dos_shell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "door/comm/terminal_output.h"
#include "door/control/key_input.h"
#include "door/control/status_line.h"
#include "door/control/sysop_keys.h"
#include "door/core/door_info.h"
#include "platform/core/cpu.h"
#include "platform/dos/dos.h"
#include "platform/core/memory.h"
#include "support/door_scenario.h"
#include "support/key_wait_run.h"
#include "support/pager_fixtures.h"
#include "support/temp_dir.h"

namespace {

using tbtest::DoorScenario;
using tbtest::Goto;
using tbtest::Padded;
using tbtest::ScreenCopy;
using tbtest::TempDir;

constexpr int64_t kAltDAt = 2000;

const std::string kGrey = "\x1b[0;37;40m", kYellow = "\x1b[0;1;33;40m";
const std::string kCyanOnBlack = "\x1b[0;36;40m";  // the colour DrawColourScreen leaves
const std::string kDropped = kYellow + kGrey + "\r\n" + kYellow +
                             "Your sysop has dropped to DOS....." + kGrey + "\r\n" + kYellow;

// An executable shell script standing in for the command interpreter.
std::string WriteScript(const TempDir& dir, const std::string& name, const std::string& body) {
  std::string path = dir / name;
  tbtest::WriteFile(path, "#!/bin/sh\n" + body + "\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

tbtest::DoorRun CallerWithComspec(const std::string& comspec) {
  tbtest::DoorRun run = tbtest::RemotePagerRun();
  run.environment = {{"COMSPEC", comspec}};
  return run;
}

// What the door did around one Alt-D typed at the key wait.
struct ShellRun {
  ScreenCopy before, during, after;
  uint8_t attrAfter = 0;
  std::string callerDuring;  // the caller's bytes from the Alt-D until the shell started
  std::string caller;        // ... until DropToDos returned
  std::vector<uint8_t> keysAfter;  // the next key reads, when keysToRead is not 0
};

// setUp runs after the door screen is drawn (to change drives, for example).
ShellRun RunShell(DoorScenario& s, int64_t shellMs, int keysToRead = 0,
                  const std::function<void()>& setUp = {},
                  const std::function<void()>& whileShell = {}) {
  ShellRun out;
  std::size_t mark = 0;
  s.host().ExtendedKeyAt(kAltDAt, door::kScanAltD);
  s.host().ChildRunsFor(shellMs, [&] {
    out.during = tbtest::CopyScreen(s);
    out.callerDuring = s.CallerReceived().substr(mark);
    if (whileShell) whileShell();
  });
  s.Run([&] {
    tbtest::DrawColourScreen();
    if (setUp) setUp();
    out.before = tbtest::CopyScreen(s);
    mark = s.CallerReceived().size();
    while (!con::ConKeyPressed()) con::ConDelay(10);
    EXPECT_EQ(door::HandleLocalKey(), 0);
    out.after = tbtest::CopyScreen(s);
    out.attrAfter = con::ConGetAttr();
    out.caller = s.CallerReceived().substr(mark);
    for (int i = 0; i < keysToRead; ++i) out.keysAfter.push_back(door::GetKey());
  });
  return out;
}

std::string AfterShell(const ScreenCopy& before) {
  return kCyanOnBlack + "\x1b[2J\x1b[H" + tbtest::ReplayBytes(before, true) + kCyanOnBlack + " \x08" +
         Goto(20, 8);
}

// The shell writes over the whole local screen, status rows included, as a real one would.
void ScribbleOnTheScreen() {
  for (uint16_t cell = 0; cell < 2000; ++cell) {
    pc::PokeB(con::gConsole.videoSegment, static_cast<uint16_t>(cell * 2), '#');
  }
}

TEST(DosShell, RunsTheInterpreterAndGivesBothSidesTheScreenBack) {
  TempDir tools;
  std::string shell = WriteScript(tools, "shell.sh", "echo \"$#\" > shell-ran");
  DoorScenario s(CallerWithComspec(shell));
  ShellRun run = RunShell(s, 120000, 0, {}, ScribbleOnTheScreen);

  EXPECT_EQ(s.host().ChildRuns(), 1);
  EXPECT_EQ(s.FileText("shell-ran"), "0\n");  // run with an empty command line

  // While the shell runs: the caller has been told; the sysop's window is plain grey.
  EXPECT_EQ(run.callerDuring, kDropped);
  EXPECT_EQ(run.during.Row(1), Padded("Type EXIT to return to the door....."));
  EXPECT_EQ(run.during.Attr(1, 1), 0x07);
  for (int row = 2; row <= 23; ++row) {
    EXPECT_EQ(run.during.Row(row), std::string(80, ' ')) << row;
    EXPECT_EQ(run.during.Attr(40, row), 0x07) << row;
  }
  EXPECT_EQ(run.during.Text(2, 24, 13), "John Q Public");

  // Afterwards: the door's rows on both sides, the status line drawn afresh (the two minutes
  // of the shell count), the colour and the cursor from before.
  EXPECT_EQ(run.caller, kDropped + AfterShell(run.before));
  EXPECT_EQ(tbtest::DoorRowsDiffer(run.before, run.after), "");
  EXPECT_EQ(run.after.Text(66, 24, 14), "Time On  :   2");
  EXPECT_EQ(run.after.Text(66, 25, 14), "Time Left : 43");
  EXPECT_EQ(run.after.Text(1, 24, 15), " John Q Public ");
  EXPECT_EQ(run.after.Text(1, 25, 17), " Security Level: ");
  EXPECT_EQ(run.after.Row(24).find('#'), std::string::npos);
  EXPECT_EQ(run.after.Row(25).find('#'), std::string::npos);
  EXPECT_EQ(run.after.cursorColumn, 20);
  EXPECT_EQ(run.after.cursorRow, 8);
  EXPECT_EQ(run.attrAfter, 0x03);
}

// A line that queues what the door sends (as a host line does) hands it over before the shell
// runs: the caller reads that the sysop has dropped to DOS while the shell has the terminal.
TEST(DosShell, TheCallerIsToldBeforeTheShellRunsOnALineThatQueuesOutput) {
  TempDir tools;
  DoorScenario s(CallerWithComspec(WriteScript(tools, "shell.sh", "exit 0")));
  s.line().SetQueuesOutput(true);
  ShellRun run = RunShell(s, 30000);
  EXPECT_EQ(s.host().ChildRuns(), 1);
  // Everything sent before the shell, the door's screen included, has reached the caller.
  ASSERT_GE(run.callerDuring.size(), kDropped.size());
  EXPECT_EQ(run.callerDuring.substr(run.callerDuring.size() - kDropped.size()), kDropped);
}

TEST(DosShell, KeysTheCallerTypedDuringTheShellComeAfterwards) {
  TempDir tools;
  DoorScenario s(CallerWithComspec(WriteScript(tools, "shell.sh", "exit 0")));
  ShellRun run = RunShell(s, 30000, 3, {}, [&s] { s.line().BytesAt(s.ElapsedMs(), "xyz"); });
  EXPECT_EQ(run.keysAfter, (std::vector<uint8_t>{'x', 'y', 'z'}));
}

struct WrongComspecCase {
  const char* what;
  bool set;
  std::string comspec;
};

TEST(DosShell, AnInterpreterThatCannotRunIsSkipped) {
  TempDir tools;
  tbtest::WriteFile(tools / "plain.txt", "echo ran > shell-ran\n");  // not executable
  const WrongComspecCase cases[] = {
      {"not set", false, ""},
      {"empty", true, ""},
      {"no such program", true, tools / "missing"},
      {"not executable", true, tools / "plain.txt"},
  };
  for (const WrongComspecCase& c : cases) {
    tbtest::DoorRun door = tbtest::RemotePagerRun();
    if (c.set) door.environment = {{"COMSPEC", c.comspec}};
    DoorScenario s(door);
    s.line().BytesAt(kAltDAt + 30000, "k");
    ShellRun run = RunShell(s, 0, 1);
    EXPECT_EQ(run.caller, kDropped + AfterShell(run.before)) << c.what;
    EXPECT_EQ(tbtest::DoorRowsDiffer(run.before, run.after), "") << c.what;
    EXPECT_FALSE(tbtest::FileExistsOnHost(s.pc().HostPath("shell-ran"))) << c.what;
    EXPECT_EQ(run.keysAfter, std::vector<uint8_t>{'k'}) << c.what;  // the door goes on
  }
}

struct DirectoryCase {
  const char* what;
  std::string startIn;  // on drive D:, made current before Alt-D
  std::string script;
  std::string afterwards;  // the current directory of D: after the shell
};

TEST(DosShell, TheDriveAndDirectoryComeBack) {
  const DirectoryCase cases[] = {
      {"a directory", "D:\\WORK\\SUB", "echo here > marker", "WORK\\SUB"},
      {"the root", "D:\\", "echo here > marker", ""},
      {"removed during the shell: the drive's root", "D:\\WORK\\SUB", "cd .. && rmdir SUB",
       ""},
  };
  for (const DirectoryCase& c : cases) {
    TempDir tools, driveD;
    tbtest::MakeDirs(driveD / "WORK/SUB");
    tbtest::DoorRun door = CallerWithComspec(WriteScript(tools, "shell.sh", c.script));
    door.moreDrives = {pc::DriveMapping{'D', driveD.path()}};
    DoorScenario s(door);
    int drive = -1;
    std::string directory = "?";
    RunShell(
        s, 0, 0,
        [&] {
          pc::Regs select;
          select.set_ah(0x0E);
          select.set_dl(3);
          pc::Intr(0x21, select);
          ASSERT_EQ(pc::dos::ChangeDirectory(c.startIn), pc::dos::kOk);
        },
        {});
    s.RunProgram([&] {
      pc::Regs current;
      current.set_ah(0x19);
      pc::Intr(0x21, current);
      drive = current.al();
      pc::dos::GetCurrentDirectory(0, directory);
    });
    EXPECT_EQ(drive, 3) << c.what;
    EXPECT_EQ(directory, c.afterwards) << c.what;
    if (c.script.find("marker") != std::string::npos) {
      // The shell ran in the door's current directory.
      std::string at = c.startIn == "D:\\" ? "marker" : "WORK/SUB/marker";
      EXPECT_EQ(tbtest::ReadFile(driveD / at), "here\n") << c.what;
    }
  }
}

TEST(DosShell, FromInsideAChatTheChatScreenComesBack) {
  TempDir tools;
  DoorScenario s(CallerWithComspec(WriteScript(tools, "shell.sh", "exit 0")));
  s.host().ExtendedKeyAt(5000, door::kScanF10);
  s.host().TextAt(7000, "abc");
  s.host().ExtendedKeyAt(8000, door::kScanAltD);
  s.host().TextAt(30000, "d");
  s.host().ExtendedKeyAt(32000, door::kScanF9);
  tbtest::KeyWaitRun run = tbtest::RunKeyWait(s, tbtest::DrawColourScreen);
  EXPECT_EQ(s.host().ChildRuns(), 1);
  EXPECT_EQ(run.atEnd.Row(1), Padded("abcd"));
  EXPECT_EQ(run.atEnd.Attr(4, 1), 0x0F);
  EXPECT_EQ(run.atEnd.Text(33, 11, 13), "[ Chat Mode ]");
  EXPECT_EQ(run.atEnd.cursorColumn, 5);
  EXPECT_EQ(run.atEnd.cursorRow, 1);
}

}  // namespace
