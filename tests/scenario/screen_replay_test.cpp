// The repaint of a saved screen on both sides, which the shell and the chat share: rows 1-23
// through TermWrite, with a colour sequence only where the attribute changes.
#include "door/comm/screen_copy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "door/control/status_line.h"
#include "door/core/door_info.h"
#include "support/door_scenario.h"
#include "support/pager_fixtures.h"

namespace {

using tbtest::DoorScenario;
using tbtest::ScreenCopy;

struct ReplayCase {
  const char* what;
  bool ansi;
  std::vector<std::pair<int, std::pair<uint8_t, uint8_t>>> cells;  // cell index: char, attr
  uint8_t rest;  // attribute of every other cell (blank)
  std::string bytes;
};

// Cell index of (column, row).
int At(int column, int row) { return (row - 1) * 80 + column - 1; }

TEST(ReplayScreen, SendsRows1To23WithColoursOnlyWhereTheyChange) {
  const int kCells = 22 * 80 + 78;
  const ReplayCase cases[] = {
      {"one colour, one sequence", true, {}, 0x07,
       "\x1b[0;37;40m" + std::string(kCells, ' ')},
      {"a first cell of attribute 0 sends none", true,
       {{At(1, 1), {'A', 0x00}}, {At(2, 1), {'B', 0x1E}}, {At(3, 1), {'C', 0x1E}},
        {At(4, 1), {'D', 0x00}}},
       0x00, "A\x1b[0;1;33;44mBC\x1b[0;30;40mD" + std::string(kCells - 4, ' ')},
      {"nothing after column 78 of row 23, nothing of rows 24 and 25", true,
       {{At(78, 23), {'x', 0x07}}, {At(79, 23), {'y', 0x4F}}, {At(80, 23), {'z', 0x4F}},
        {At(1, 24), {'s', 0x70}}, {At(80, 25), {'t', 0x70}}},
       0x07, "\x1b[0;37;40m" + std::string(kCells - 1, ' ') + "x"},
      {"without ANSI only the characters", false,
       {{At(1, 1), {'A', 0x00}}, {At(2, 1), {'B', 0x1E}}, {At(80, 22), {'E', 0x8C}}}, 0x07,
       "AB" + std::string(22 * 80 - 3, ' ') + "E" + std::string(78, ' ')},
  };
  for (const ReplayCase& c : cases) {
    door::WholeScreen copy;
    for (int cell = 0; cell < 2000; ++cell) {
      copy[cell * 2] = ' ';
      copy[cell * 2 + 1] = c.rest;
    }
    for (const auto& [cell, value] : c.cells) {
      copy[cell * 2] = value.first;
      copy[cell * 2 + 1] = value.second;
    }
    DoorScenario s(tbtest::RemotePagerRun());
    std::string sent;
    ScreenCopy local;
    s.Run([&] {
      door::gDoor.AnsiEnabled = c.ansi;
      door::TermClearScreen();
      std::size_t mark = s.CallerReceived().size();
      door::ReplayScreen(copy);
      sent = s.CallerReceived().substr(mark);
      local = tbtest::CopyScreen(s);
    });
    EXPECT_EQ(sent, c.bytes) << c.what;
    // The same bytes drew the local screen: the row wrapped by itself, the corner is untouched.
    EXPECT_EQ(local.cursorColumn, 79) << c.what;
    EXPECT_EQ(local.cursorRow, 23) << c.what;
    EXPECT_EQ(local.Char(79, 23), ' ') << c.what;
  }
}

}  // namespace
