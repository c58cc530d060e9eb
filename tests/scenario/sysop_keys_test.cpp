// The sysop's keys at the menu: F6 and F7 change the time by five minutes and redraw the status
// line, Home switches its view, F9 ends the door, other extended keys are dropped but still count
// as activity, and a plain letter reaches the menu.
#include "door/control/sysop_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/utility.h"
#include "door/control/key_input.h"
#include "door/core/door_info.h"
#include "support/door_scenario.h"
#include "support/pager_fixtures.h"

namespace {

using tbtest::DoorScenario;
using tbtest::ScreenCopy;

constexpr uint8_t kScanDown = 0x50;  // the same code as the letter P
constexpr uint8_t kScanPgDn = 0x51;  // the same code as the letter Q

struct TimeCase {
  std::vector<uint8_t> keys;
  int minutesLeft;
  std::string statusText;  // row 25 from column 66
};

TEST(SysopKeys, F6AndF7TakeAndGiveFiveMinutes) {
  const TimeCase cases[] = {
      {{door::kScanF6}, 55, "Time Left : 55"},
      {{door::kScanF7}, 65, "Time Left : 65"},
      {{door::kScanF7, door::kScanF7}, 70, "Time Left : 70"},
      {{door::kScanF6, door::kScanF7}, 60, "Time Left : 60"},
  };
  for (const TimeCase& c : cases) {
    DoorScenario s(tbtest::LocalPagerRun());
    tbtest::TypeLogonName(s, "Sam Caller");
    int64_t at = 1000;
    for (uint8_t scan : c.keys) s.host().ExtendedKeyAt(at += 500, scan);
    s.host().ExtendedKeyAt(at + 500, door::kScanF9);
    ScreenCopy screen;
    ASSERT_EQ(tbtest::RunPager(s, &screen), 0);
    EXPECT_EQ(door::gDoor.MinutesLeft, c.minutesLeft);
    EXPECT_EQ(screen.Text(66, 25, 14), c.statusText);
    EXPECT_EQ(screen.Attr(66, 25), 0x70);
    // The menu is still there and nothing reached the caller's side of the screen.
    EXPECT_EQ(screen.Text(11, 16, 11), "P)age Sysop");
    EXPECT_TRUE(s.Tones().empty());
  }
}

struct HandledCase {
  const char* what;
  pc::KeyPair key;
  uint8_t returned;
  int minutesLeft;
  int column, row;
  std::string statusText;  // on the status line right after the key, before any other key read
};

TEST(SysopKeys, HandleLocalKeyActsAtOnceAndReturnsZeroForExtendedKeys) {
  const HandledCase cases[] = {
      {"plain letter", {'a', 0x1E}, 'a', 60, 66, 25, "Time Left : 60"},
      {"F6", {0, door::kScanF6}, 0, 55, 66, 25, "Time Left : 55"},
      {"F7", {0, door::kScanF7}, 0, 65, 66, 25, "Time Left : 65"},
      {"Home", {0, door::kScanHome}, 0, 60, 2, 24, "[F6] Take 5 Minutes"},
      {"an arrow key", {0, 0x48}, 0, 60, 66, 25, "Time Left : 60"},
  };
  for (const HandledCase& c : cases) {
    DoorScenario s(tbtest::LocalPagerRun());
    tbtest::TypeLogonName(s, "Sam Caller");
    s.host().KeyAt(1000, c.key);
    uint8_t returned = 0xFF;
    ScreenCopy screen;
    s.Run([&] {
      con::ConDelay(1500);  // the key is waiting now
      returned = door::HandleLocalKey();
      screen = tbtest::CopyScreen(s);
    });
    EXPECT_EQ(returned, c.returned) << c.what;
    EXPECT_EQ(door::gDoor.MinutesLeft, c.minutesLeft) << c.what;
    EXPECT_EQ(screen.Text(c.column, c.row, static_cast<int>(c.statusText.size())), c.statusText)
        << c.what;
  }
}

TEST(SysopKeys, HomeSwitchesTheStatusLineAndBackWithFullRedraws) {
  for (int presses : {1, 2}) {
    DoorScenario s(tbtest::LocalPagerRun());
    tbtest::TypeLogonName(s, "Sam Caller");
    for (int i = 0; i < presses; ++i) s.host().ExtendedKeyAt(1000 + 500 * i, door::kScanHome);
    s.host().ExtendedKeyAt(3000, door::kScanF9);
    ScreenCopy screen;
    ASSERT_EQ(tbtest::RunPager(s, &screen), 0);
    if (presses == 1) {
      EXPECT_EQ(screen.Text(2, 24, 19), "[F6] Take 5 Minutes");
      EXPECT_EQ(screen.Text(2, 25, 19), "[F7] Give 5 Minutes");
      EXPECT_EQ(screen.Text(30, 25, 15), "[F10] Chat Mode");
    } else {
      EXPECT_EQ(screen.Text(2, 24, 11), "Sam Caller ");
      EXPECT_EQ(screen.Text(2, 25, 16), "Security Level: ");
      // The full redraw cleared the help texts.
      EXPECT_EQ(screen.Text(30, 24, 21).find("[ALT]"), std::string::npos);
      EXPECT_EQ(screen.Text(65, 24, 14).find("[F9]"), std::string::npos);
    }
  }
}

TEST(SysopKeys, F9EndsTheDoorWithTheClosingBlock) {
  DoorScenario s(tbtest::RemotePagerRun());
  s.host().ExtendedKeyAt(20000, door::kScanF9);
  ASSERT_EQ(tbtest::RunPager(s), 0);
  const std::string& got = s.CallerReceived();
  std::size_t block = got.find(std::string(41, ' ') + "\x1b[0;37;40m\r\n");
  ASSERT_NE(block, std::string::npos);
  EXPECT_NE(got.find(std::string(54, ' ') + "\x1b[0;37;40m\r\n", block), std::string::npos);
  EXPECT_EQ(got.find("Returning To"), std::string::npos);
  EXPECT_GE(s.ElapsedMs(), 22000);  // the two-second pause after the block
  // The status rows are cleared at the end.
  EXPECT_EQ(s.Row(24), std::string(80, ' '));
  EXPECT_EQ(s.Row(25), std::string(80, ' '));
}

TEST(SysopKeys, OtherExtendedKeysAreDroppedButCountAsActivity) {
  auto endOfVisit = [](const std::vector<int64_t>& arrowsAt, int& tones) {
    DoorScenario s(tbtest::LocalPagerRun());
    tbtest::TypeLogonName(s, "Sam Caller");
    for (int64_t at : arrowsAt) {
      s.host().ExtendedKeyAt(at, kScanDown);
      s.host().ExtendedKeyAt(at + 1, kScanPgDn);
    }
    ScreenCopy screen;
    EXPECT_EQ(tbtest::RunPager(s, &screen), 0);
    tones = static_cast<int>(s.Tones().size());
    EXPECT_NE(screen.Row(22).find("Keyboard input time has expired!"), std::string::npos);
    return s.ElapsedMs();
  };
  int tones = -1;
  int64_t idle = endOfVisit({}, tones);
  int64_t withKeys = endOfVisit({150000}, tones);
  // Dropped: their scan codes are no P (page) and no Q (quit); the inactivity exit ends the
  // visit, three idle minutes after the last of them.
  EXPECT_EQ(tones, 0);
  EXPECT_GE(idle, 183000);
  EXPECT_LT(idle, 190000);
  EXPECT_GE(withKeys - idle, 149000);
  EXPECT_LT(withKeys - idle, 152000);
}

// Key waits act on the sysop's keys once the door's start-up has installed them; before that an
// extended key is read whole and dropped, and a plain key still comes through.
TEST(SysopKeys, KeyWaitsActOnThemOnceTheDoorIsSetUp) {
  for (bool setUp : {true, false}) {
    SCOPED_TRACE(setUp ? "after the start-up" : "without it");
    DoorScenario s(tbtest::LocalPagerRun());
    if (setUp) tbtest::TypeLogonName(s, "Sam Caller");
    s.host().ExtendedKeyAt(2000, door::kScanF7);
    s.host().KeyAt(2100, {'x', 0x2D});
    int minutesBefore = 0;
    uint8_t returned = 0;
    auto waitForKey = [&] {
      minutesBefore = door::gDoor.MinutesLeft;
      con::ConDelay(2500);  // both keys are waiting now
      returned = door::GetKey();
    };
    if (setUp) {
      s.Run(waitForKey);
    } else {
      s.RunProgram([&] {
        con::ConInit();
        con::UtilityStartup();
        waitForKey();
      });
    }
    EXPECT_EQ(returned, 'x');
    EXPECT_EQ(door::gDoor.MinutesLeft, minutesBefore + (setUp ? 5 : 0));
  }
}

}  // namespace
