/*
 * Builds the pieces of a whole-program scenario: configuration lines, run descriptions, message
 * folders and copies of the screen. A test makes a DoorRun, starts its scenario with it, adds
 * folders or a typed name as needed, and then calls RunPager. The local run passes the
 * configuration name and /L as arguments, while the remote one supplies a DOOR.SYS and a line on
 * port 2 instead.
 */
#include "support/pager_fixtures.h"

#include "pager/pager_main.h"
#include "platform/core/program.h"
#include "support/setup_fixtures.h"
#include "support/temp_dir.h"

namespace tbtest {

std::vector<std::string> PagerConfig(const std::string& line6, const std::string& line7,
                                     const std::string& line9, const std::string& line10) {
  return {"GAP", "C:\\DROP", "Toll Booth BBS", "Jane Sysop", "0",
          line6, line7,      "unused",         line9,        line10};
}

DoorRun LocalPagerRun(const std::vector<std::string>& config) {
  DoorRun run;
  run.config = config;
  run.args = {kConfigName, "/L"};
  return run;
}

void TypeLogonName(DoorScenario& s, const std::string& name) {
  s.host().TextAt(0, name + "\r");
}

DoorRun RemotePagerRun(const std::vector<std::string>& config, const std::string& ansiLine) {
  DoorRun run;
  run.config = config;
  std::vector<std::string> doorSys = DoorSysLines();
  doorSys[19] = ansiLine;
  run.dropFiles = {{"DOOR.SYS", DosLines(doorSys)}};
  run.linePort = 2;
  return run;
}

void MakeMessageFolders(DoorScenario& s) {
  MakeDirs(s.pc().HostPath("BBS/NWORK"));
  MakeDirs(s.pc().HostPath("tribbs/display"));
}

std::string CallersLogPath() {
  return "BBS/NWORK/callers.log";
}

std::string DisplayFilePath(const std::string& number) {
  return "tribbs/display/" + number + ".bbs";
}

std::string ScreenCopy::Text(int column, int row, int length) const {
  std::string text;
  for (int i = 0; i < length; ++i) {
    // Column 3 of row 2 is cell 82, whose character is byte 164 and attribute byte 165. A length
    // that passes column 80 runs on into the next row.
    int cell = (row - 1) * 80 + (column - 1) + i;
    text.push_back(static_cast<char>(cells[cell * 2]));
  }
  return text;
}

ScreenCopy CopyScreen(const DoorScenario& s) {
  ScreenCopy copy;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      int cell = (row - 1) * 80 + column - 1;
      copy.cells[cell * 2] = s.CharAt(column, row);
      copy.cells[cell * 2 + 1] = s.AttrAt(column, row);
    }
  }
  copy.cursorColumn = s.CursorColumn();
  copy.cursorRow = s.CursorRow();
  return copy;
}

int RunPager(DoorScenario& s, ScreenCopy* atEnd) {
  return s.RunProgram([&s, atEnd] {
    try {
      tollbell::PagerMain();
    } catch (const pc::ProgramEnd&) {
      // The copy has to precede the rethrow, which lets RunProgram carry out the program's end.
      // Without a ProgramEnd, atEnd keeps its old contents.
      if (atEnd != nullptr) *atEnd = CopyScreen(s);
      throw;
    }
  });
}

int Count(const std::string& haystack, const std::string& text) {
  // An empty text is found at every position and would not move the search on, so the loop would
  // not end.
  if (text.empty()) return 0;
  int n = 0;
  for (std::size_t at = haystack.find(text); at != std::string::npos;
       at = haystack.find(text, at + text.size())) {
    ++n;
  }
  return n;
}

}  // namespace tbtest
