// The main menu as the caller and the sysop see it: the frame and menu row byte for byte, the
// frame's glyphs and colours on the local screen, the PRIORITY USER label, keys that are no menu
// choice, Quit, and the screen sent again after every action.
#include "pager/main_menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/control/sysop_keys.h"
#include "door/core/door_info.h"
#include "pager/artwork.h"
#include "pager/pager_settings.h"
#include "platform/core/program.h"
#include "support/door_scenario.h"
#include "support/pager_fixtures.h"
#include "support/setup_fixtures.h"
#include "support/temp_dir.h"

namespace {

using tbtest::DoorScenario;
using tbtest::ScreenCopy;

std::string Times(const std::string& piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

// A line as the terminal output sends it: the text, the line end in light grey on black, then
// the colour that was in force at the end of the text.
std::string Line(const std::string& text, const std::string& colourAfter) {
  return text + "\x1b[0;37;40m\r\n" + colourAfter;
}

const std::string kRed = "\x1b[0;31;40m", kLightRed = "\x1b[0;1;31;40m",
                  kLightCyan = "\x1b[0;1;36;40m", kBrown = "\x1b[0;33;40m",
                  kWhite = "\x1b[0;1;37;40m", kYellow = "\x1b[0;1;33;40m", kGrey = "\x1b[0;37;40m",
                  kBlack = "\x1b[0;30;40m";

// The menu screen's bytes for the caller, from the clear to the start of the key wait.
std::string ExpectedMenuBytes() {
  const tollbell::Picture& logo = tollbell::TollbellLogo();
  std::string s = "\x1b[2J\x1b[H";
  s += Line("\x1b[?7h\x1b[40m\x1b[2J\x1b[40m", kGrey);
  s += Line("\x1b[0;31m\x1b[3C" + Times("\xda\xbf", 37), kRed);
  s += Line("\x1b[1;31m\x1b[2C\xda\xd9" + Times("\xc0\xd9", 36) + "\xc0\xbf", kLightRed);
  s += Line("\x1b[1m\x1b[36m\x1b[1C\xda\xd9\x1b[26C" + kLightCyan + logo[0] +
                "\x1b[1m\x1b[36m\x1b[25C\xc0\xbf",
            kLightCyan);
  s += Line(
      "\x1b[1m\x1b[36m\x1b[1C\xb3\x1b[27C" + kLightRed + logo[1] + "\x1b[1m\x1b[36m\x1b[26C\xb3",
      kLightCyan);
  s += Line(
      "\x1b[1m\x1b[36m\x1b[1C\xc0\xbf\x1b[26C" + kRed + logo[2] + "\x1b[1m\x1b[36m\x1b[25C\xda\xd9",
      kLightCyan);
  s += Line("\x1b[1;31m\x1b[2C\xc0\xbf" + Times("\xda\xbf", 36) + "\xda\xd9", kLightRed);
  s += Line("\x1b[0;31m\x1b[3C" + Times("\xc0\xd9", 37), kRed);
  s += Line("", kRed);
  const std::string edge =
      Times("\xc4", 2) + "\x1b[0;33m" + Times("\xc4", 69) + "\x1b[1;31m" + Times("\xc4", 2);
  s += Line("\x1b[1;31m\x1b[1C\xd6\xd2" + edge + "\xd2\xb7", kLightRed);
  for (int row = 11; row <= 21; ++row) {
    bool lightRed = row == 11 || row == 21;
    s += Line(
        std::string(lightRed ? "\x1b[1;31m" : "\x1b[0;33m") + "\x1b[1C\xba\xba\x1b[73C\xba\xba",
        lightRed ? kLightRed : kBrown);
  }
  s += Line("\x1b[1;31m\x1b[1C\xd3\xd0" + edge + "\xd0\xbd\x1b[0m", kGrey);
  // The box interior wiped, then the menu row and its yellow hot keys.
  s += "\x1b[12;6H" + std::string(70, ' ') + kWhite;
  for (int row = 13; row <= 21; ++row)
    s += "\x1b[" + std::to_string(row) + ";6H" + std::string(70, ' ');
  s += "\x1b[16;11H" + Line(" )age Sysop     )eave Message      )uit To BBS     )ulletin", kWhite);
  s += kYellow;
  s += "\x1b[16;11H" + Line("P", kYellow) + "\x1b[16;26H" + Line("L", kYellow) + "\x1b[16;45H" +
       Line("Q", kYellow) + "\x1b[16;61H" + Line("B", kYellow);
  // The key loop: label colour and place, then black on black while waiting.
  s += kLightRed + "\x1b[21;34H" + kBlack;
  return s;
}

TEST(MainMenu, CallerReceivesTheFrameAndMenuRowByteForByte) {
  DoorScenario s(tbtest::RemotePagerRun());
  s.line().BytesAt(20000, "Q");
  ASSERT_EQ(tbtest::RunPager(s), 0);
  std::string expected =
      ExpectedMenuBytes() + "\x1b[23;1H" + kYellow + Line("  Returning To Toll Booth BBS", kYellow);
  EXPECT_EQ(s.CallerReceived().substr(0, expected.size()), expected);
}

struct Cell {
  int column, row;
  uint8_t ch, attr;
};

TEST(MainMenu, LocalScreenShowsTheFrameGlyphsInTheirColours) {
  DoorScenario s(tbtest::LocalPagerRun());
  tbtest::TypeLogonName(s, "Sam Caller");
  s.host().ExtendedKeyAt(2000, door::kScanF9);
  ScreenCopy menu;
  ASSERT_EQ(tbtest::RunPager(s, &menu), 0);

  const Cell cells[] = {
      // The chain: red, light red, light cyan ends, light red, red.
      {4, 2, 0xDA, 0x04},
      {5, 2, 0xBF, 0x04},
      {76, 2, 0xDA, 0x04},
      {77, 2, 0xBF, 0x04},
      {3, 3, 0xDA, 0x0C},
      {4, 3, 0xD9, 0x0C},
      {5, 3, 0xC0, 0x0C},
      {78, 3, 0xBF, 0x0C},
      {2, 4, 0xDA, 0x0B},
      {3, 4, 0xD9, 0x0B},
      {78, 4, 0xC0, 0x0B},
      {79, 4, 0xBF, 0x0B},
      {2, 5, 0xB3, 0x0B},
      {79, 5, 0xB3, 0x0B},
      {2, 6, 0xC0, 0x0B},
      {3, 6, 0xBF, 0x0B},
      {78, 6, 0xDA, 0x0B},
      {79, 6, 0xD9, 0x0B},
      {3, 7, 0xC0, 0x0C},
      {4, 7, 0xBF, 0x0C},
      {5, 7, 0xDA, 0x0C},
      {78, 7, 0xD9, 0x0C},
      {4, 8, 0xC0, 0x04},
      {77, 8, 0xD9, 0x04},
      // The box: light red corners and ends, brown line and sides between.
      {2, 10, 0xD6, 0x0C},
      {3, 10, 0xD2, 0x0C},
      {4, 10, 0xC4, 0x0C},
      {5, 10, 0xC4, 0x0C},
      {6, 10, 0xC4, 0x06},
      {74, 10, 0xC4, 0x06},
      {75, 10, 0xC4, 0x0C},
      {77, 10, 0xD2, 0x0C},
      {78, 10, 0xB7, 0x0C},
      {2, 11, 0xBA, 0x0C},
      {78, 11, 0xBA, 0x0C},
      {2, 12, 0xBA, 0x06},
      {3, 20, 0xBA, 0x06},
      {77, 15, 0xBA, 0x06},
      {2, 21, 0xBA, 0x0C},
      {78, 21, 0xBA, 0x0C},
      {2, 22, 0xD3, 0x0C},
      {3, 22, 0xD0, 0x0C},
      {40, 22, 0xC4, 0x06},
      {77, 22, 0xD0, 0x0C},
      {78, 22, 0xBD, 0x0C},
      // The menu row: yellow hot keys, white text.
      {11, 16, 'P', 0x0E},
      {12, 16, ')', 0x0F},
      {26, 16, 'L', 0x0E},
      {45, 16, 'Q', 0x0E},
      {61, 16, 'B', 0x0E},
      {62, 16, ')', 0x0F},
  };
  for (const Cell& c : cells) {
    EXPECT_EQ(menu.Char(c.column, c.row), c.ch) << "(" << c.column << "," << c.row << ")";
    EXPECT_EQ(menu.Attr(c.column, c.row), c.attr) << "(" << c.column << "," << c.row << ")";
  }
  EXPECT_EQ(menu.Text(4, 16, 73),
            "       P)age Sysop    L)eave Message     Q)uit To BBS    B)ulletin       ");

  // The logo: its three rows from column 30, light cyan, light red, red.
  const tollbell::Picture& logo = tollbell::TollbellLogo();
  const uint8_t logoAttr[3] = {0x0B, 0x0C, 0x04};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(menu.Text(30, 4 + i, 23), logo[i]);
    EXPECT_EQ(menu.Attr(30, 4 + i), logoAttr[i]);
    EXPECT_EQ(menu.Attr(52, 4 + i), logoAttr[i]);
  }
  // Untouched: row 1, row 9, row 23 and the columns outside the frame.
  EXPECT_EQ(menu.Row(1), std::string(80, ' '));
  EXPECT_EQ(menu.Row(9), std::string(80, ' '));
  EXPECT_EQ(menu.Row(23), std::string(80, ' '));
  EXPECT_EQ(menu.Char(1, 10), ' ');
  EXPECT_EQ(menu.Char(80, 10), ' ');
}

struct LabelCase {
  const char* what;
  std::string priorityFile;  // empty: no file
  std::string userName;
  bool labelled;
};

TEST(MainMenu, PriorityUserLabel) {
  const LabelCase cases[] = {
      {"name on line 1", "Sam Caller\r\n", "Sam Caller", true},
      {"name on line 3", "Ann\r\nBob\r\nSam Caller\r\n", "Sam Caller", true},
      {"name on line 4 never counts", "Ann\r\nBob\r\nCid\r\nSam Caller\r\n", "Sam Caller", false},
      {"case differs", "sam caller\r\n", "Sam Caller", false},
      {"trailing space in the file", "Sam Caller \r\n", "Sam Caller", false},
      {"one line file, other caller", "Sam Caller\r\n", "Ann Other", false},
      {"no file", "", "Sam Caller", false},
  };
  for (const LabelCase& c : cases) {
    DoorScenario s(tbtest::LocalPagerRun());
    if (!c.priorityFile.empty()) tbtest::WriteFile(s.pc().HostPath("priority.txt"), c.priorityFile);
    tbtest::TypeLogonName(s, c.userName);
    s.host().ExtendedKeyAt(2000, door::kScanF9);
    ScreenCopy menu;
    ASSERT_EQ(tbtest::RunPager(s, &menu), 0) << c.what;
    EXPECT_EQ(menu.Text(34, 21, 13), c.labelled ? "PRIORITY USER" : std::string(13, ' ')) << c.what;
    if (c.labelled) {
      EXPECT_EQ(menu.Attr(34, 21), 0x0C) << c.what;
    }
  }
}

TEST(MainMenu, EmptyUserNameMatchesAnEmptyEntry) {
  // A drop file without a name: with no priority file the three names are empty, and match.
  tbtest::DoorRun run = tbtest::RemotePagerRun();
  std::vector<std::string> doorSys = tbtest::DoorSysLines();
  doorSys[9] = "";
  run.dropFiles = {{"DOOR.SYS", tbtest::DosLines(doorSys)}};
  DoorScenario s(run);
  s.line().BytesAt(20000, "Q");
  ASSERT_EQ(tbtest::RunPager(s), 0);
  EXPECT_NE(s.CallerReceived().find("\x1b[21;34HPRIORITY USER"), std::string::npos);
}

// Runs the menu after the start-up, with the priority file changed on the host between the
// first drawing and the menu loop (as the sysop might from a shell).
ScreenCopy MenuAfterFileChange(const std::string& before, const std::string& after) {
  DoorScenario s(tbtest::LocalPagerRun());
  std::string path = s.pc().HostPath("priority.txt");
  tbtest::WriteFile(path, before);
  tbtest::TypeLogonName(s, "Sam Caller");
  s.host().ExtendedKeyAt(2000, door::kScanF9);
  ScreenCopy menu;
  s.Run([&] {
    door::gDoor.DoorName = "Tollbell";
    tollbell::ReadPagerSettings();
    tollbell::DrawMainMenu();
    if (after.empty()) {
      std::filesystem::remove(path);
    } else {
      tbtest::WriteFile(path, after);
    }
    try {
      tollbell::MainMenu();
    } catch (const pc::ProgramEnd&) {
      menu = tbtest::CopyScreen(s);
      throw;
    }
  });
  EXPECT_EQ(s.exitCode(), 0);
  return menu;
}

TEST(MainMenu, NamesReadAtTheLastRedrawKeepLabellingAfterTheFileIsRemoved) {
  ScreenCopy menu = MenuAfterFileChange("Sam Caller\r\n", "");
  EXPECT_EQ(menu.Text(34, 21, 13), "PRIORITY USER");
}

TEST(MainMenu, AChangedPriorityFileCountsAtTheNextRedraw) {
  ScreenCopy menu = MenuAfterFileChange("Sam Caller\r\n", "Somebody Else\r\n");
  EXPECT_EQ(menu.Text(34, 21, 13), std::string(13, ' '));
}

TEST(MainMenu, KeysThatAreNoChoiceChangeNothingVisible) {
  auto runWith = [](const std::string& keys, std::string& received) {
    DoorScenario s(tbtest::RemotePagerRun());
    tbtest::WriteFile(s.pc().HostPath("priority.txt"), "John Q Public\r\n");
    if (!keys.empty()) s.line().BytesAt(20000, keys);
    s.host().ExtendedKeyAt(40000, door::kScanF9);
    ScreenCopy menu;
    EXPECT_EQ(tbtest::RunPager(s, &menu), 0);
    received = s.CallerReceived();
    return menu;
  };
  std::string quiet, busy;
  ScreenCopy before = runWith("", quiet);
  const std::string junk = "1x\r\x1b Z9";
  ScreenCopy after = runWith(junk, busy);
  EXPECT_EQ(after, before);
  // Each key sends the label's colour, place, text and the waiting colour again, nothing else.
  const std::string labelStep =
      kLightRed + "\x1b[21;34H" + Line("PRIORITY USER", kLightRed) + kBlack;
  EXPECT_EQ(tbtest::Count(quiet, labelStep), 1);
  EXPECT_EQ(tbtest::Count(busy, labelStep), 1 + static_cast<int>(junk.size()));
  EXPECT_EQ(busy.size() - quiet.size(), junk.size() * labelStep.size());
}

TEST(MainMenu, LowerCaseChoicesAndTheWholeScreenAfterEveryAction) {
  DoorScenario s(tbtest::RemotePagerRun());
  // b: the bulletin (no file: the banner), a key closes it; the menu again; q quits.
  s.line().BytesAt(20000, "b");
  s.line().BytesAt(40000, "x");
  s.line().BytesAt(60000, "q");
  ASSERT_EQ(tbtest::RunPager(s), 0);
  const std::string& got = s.CallerReceived();
  const std::string firstChainRow = "\x1b[0;31m\x1b[3C" + Times("\xda\xbf", 37);
  EXPECT_EQ(tbtest::Count(got, firstChainRow), 3);  // menu, bulletin, menu
  EXPECT_EQ(tbtest::Count(got, " )age Sysop     )eave Message"), 2);
  EXPECT_NE(got.find("  Returning To Toll Booth BBS"), std::string::npos);
}

TEST(MainMenu, QuitShowsTheBbsNameFromStartUpInYellowOnRow23) {
  DoorScenario s(tbtest::RemotePagerRun());
  std::string config = s.pc().HostPath(tbtest::kConfigName);
  s.line().BytesAt(20000, "q");
  ScreenCopy atQuit;
  s.Run([&] {
    door::gDoor.DoorName = "Tollbell";
    tollbell::ReadPagerSettings();
    // Changed during the visit: the Quit line keeps the start-up value.
    std::vector<std::string> changed = tbtest::PagerConfig();
    changed[2] = "Another Board";
    tbtest::WriteFile(config, tbtest::DosLines(changed));
    try {
      tollbell::MainMenu();
    } catch (const pc::ProgramEnd&) {
      atQuit = tbtest::CopyScreen(s);
      throw;
    }
  });
  EXPECT_EQ(s.exitCode(), 0);
  const std::string quit = "\x1b[23;1H" + kYellow + Line("  Returning To Toll Booth BBS", kYellow);
  EXPECT_NE(s.CallerReceived().find(quit), std::string::npos);
  // The line end on the window's last row scrolls it: the line stands on row 22 afterwards.
  EXPECT_EQ(atQuit.Text(1, 22, 30), "  Returning To Toll Booth BBS ");
  EXPECT_EQ(atQuit.Attr(3, 22), 0x0E);
}

TEST(MainMenu, QuitWithAnEmptyBbsName) {
  std::vector<std::string> config = tbtest::PagerConfig();
  config[2] = "";
  DoorScenario s(tbtest::RemotePagerRun(config));
  s.line().BytesAt(20000, "Q");
  ASSERT_EQ(tbtest::RunPager(s), 0);
  EXPECT_NE(s.CallerReceived().find("\x1b[23;1H" + kYellow + Line("  Returning To ", kYellow)),
            std::string::npos);
}

TEST(MainMenu, APlainLetterAtTheConsoleIsAMenuChoice) {
  DoorScenario s(tbtest::RemotePagerRun());
  s.host().TextAt(20000, "q");
  ASSERT_EQ(tbtest::RunPager(s), 0);
  EXPECT_NE(s.CallerReceived().find("  Returning To Toll Booth BBS"), std::string::npos);
}

}  // namespace
