// Several doors (one process each, on the real host's clock) append messages to the same
// callers log at the same moment, the log missing at the start: every entry ends up in it once,
// whole and in one piece.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pager/pager_files.h"
#include "platform/core/program.h"
#include "platform/host/real_host.h"
#include "platform/machine/machine.h"
#include "support/temp_dir.h"

namespace {

constexpr int kDoors = 4;
constexpr int kEntriesEach = 150;
const char* const kLog = "C:\\NWORK\\CALLERS.LOG";

// An entry of several lines, longer than the run-time's 128-byte look-back for a Ctrl-Z, each
// line naming its door and entry; the last line ends the entry with a Ctrl-Z as some editors
// leave one, so the next append has to cut it.
std::vector<std::string> Entry(int door, int entry) {
  std::string tag = "door " + std::to_string(door) + " entry " + std::to_string(entry);
  return {"=== " + tag + " begins", tag + " " + std::string(150, 'x'), tag + " ends \x1a"};
}

// One door: its own emulated PC on the shared drive, waiting at the start line until every
// door is ready, then appending its entries. Never returns.
[[noreturn]] void RunDoor(int door, const std::string& drive, int startLine) {
  char go = 0;
  if (read(startLine, &go, 1) < 0) _exit(90);
  pc::RealHostOptions options;
  options.console = pc::RealHostOptions::Console::None;
  std::unique_ptr<pc::Host> host = pc::MakeRealHost(options);
  pc::MachineSetup setup;
  setup.commandLine = {"C:\\TOLLBELL.EXE"};
  setup.drives.push_back(pc::DriveMapping{'C', drive});
  pc::InstallMachine(*host, std::move(setup));
  int code = pc::RunProgram([door] {
    for (int i = 0; i < kEntriesEach; ++i) {
      int error = tollbell::SaveEntries({{kLog, Entry(door, i)}}).error;
      if (error != 0) pc::Halt(error);
    }
  });
  pc::RemoveMachine();
  _exit(code);
}

TEST(SharedAppend, DoorsAppendingAtOnceKeepEveryEntryWhole) {
  tbtest::TempDir drive;
  tbtest::MakeDirs(drive / "nwork");
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> doors;
  for (int d = 0; d < kDoors; ++d) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(start[1]);
      RunDoor(d, drive.path(), start[0]);
    }
    doors.push_back(pid);
  }
  close(start[0]);
  close(start[1]);  // the start: every door's read returns at once
  for (pid_t pid : doors) {
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "door ended with " << status;
  }

  // Each entry's lines are together in order; the Ctrl-Z of every entry but the last was cut.
  std::string log = tbtest::ReadFile(drive / "nwork/CALLERS.LOG");
  std::map<std::string, int> seen;
  size_t at = 0;
  int entries = 0;
  while (at < log.size()) {
    size_t begins = log.find(" begins\r\n", at);
    ASSERT_NE(begins, std::string::npos) << "torn text at byte " << at;
    std::string tag = log.substr(at + 4, begins - at - 4);
    int door = -1, entry = -1;
    ASSERT_EQ(sscanf(tag.c_str(), "door %d entry %d", &door, &entry), 2) << "at byte " << at;
    std::string whole;
    for (const std::string& line : Entry(door, entry)) whole += line + "\r\n";
    // The next append cut the file at the Ctrl-Z: the entry's CR LF went with it.
    std::string cut = whole.substr(0, whole.size() - 3);
    bool isLast = at + whole.size() == log.size();
    const std::string& expected = isLast ? whole : cut;
    ASSERT_EQ(log.compare(at, expected.size(), expected), 0) << tag << " is not whole";
    ++seen[tag];
    ++entries;
    at += expected.size();
  }
  EXPECT_EQ(entries, kDoors * kEntriesEach);
  for (int d = 0; d < kDoors; ++d) {
    for (int i = 0; i < kEntriesEach; ++i) {
      std::string tag = "door " + std::to_string(d) + " entry " + std::to_string(i);
      EXPECT_EQ(seen[tag], 1) << tag;
    }
  }
}

}  // namespace
