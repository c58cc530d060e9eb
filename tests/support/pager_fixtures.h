// Fixtures for the scenario tests of Tollbell's own screens: a ten-line configuration, local
// and remote runs of the whole program, and copies of the local screen taken at a chosen moment.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/door_scenario.h"

namespace tbtest {

// GAP, C:\DROP, "Toll Booth BBS", "Jane Sysop", 0, then lines 6 to 10 as given.
std::vector<std::string> PagerConfig(const std::string& line6 = "Y",
                                     const std::string& line7 = "\\BBS",
                                     const std::string& line9 = "Co Sysop",
                                     const std::string& line10 = "7");

// A local logon run of the whole program ("/L"); TypeLogonName types the name at time 0.
DoorRun LocalPagerRun(const std::vector<std::string>& config = PagerConfig());
void TypeLogonName(DoorScenario& s, const std::string& name);

// A remote caller from DOOR.SYS (COM2, 2400 bit/s, "John Q Public", ANSI) on a scripted line.
DoorRun RemotePagerRun(const std::vector<std::string>& config = PagerConfig(),
                       const std::string& ansiLine = "GR");

// The folders of the message paths of PagerConfig's defaults on drive C:, and the files in them.
void MakeMessageFolders(DoorScenario& s);
std::string CallersLogPath();                            // BBS/NWORK/callers.log
std::string DisplayFilePath(const std::string& number);  // tribbs/display/<number>.bbs

// A copy of the local screen.
struct ScreenCopy {
  std::array<uint8_t, 4000> cells{};
  int cursorColumn = 0, cursorRow = 0;
  uint8_t Char(int column, int row) const { return cells[((row - 1) * 80 + column - 1) * 2]; }
  uint8_t Attr(int column, int row) const { return cells[((row - 1) * 80 + column - 1) * 2 + 1]; }
  std::string Text(int column, int row, int length) const;
  std::string Row(int row) const { return Text(1, row, 80); }
  bool operator==(const ScreenCopy&) const = default;
};
ScreenCopy CopyScreen(const DoorScenario& s);

// Runs the whole program (tollbell::PagerMain) and copies the local screen at the moment the
// program's end is thrown, before the exit handler writes its closing block over it.
int RunPager(DoorScenario& s, ScreenCopy* atEnd = nullptr);

// Counts the non-overlapping occurrences of text.
int Count(const std::string& haystack, const std::string& text);

}  // namespace tbtest
