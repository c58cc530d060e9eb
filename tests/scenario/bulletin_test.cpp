// The sysop's bulletin: nine lines inside the frame, the colours they leave carried on, the
// banner when there is no bulletin, and the closing key that is no menu choice.
#include <gtest/gtest.h>

#include <string>

#include "door/control/sysop_keys.h"
#include "pager/artwork.h"
#include "support/door_scenario.h"
#include "support/pager_fixtures.h"
#include "support/temp_dir.h"

namespace {

using tbtest::DoorScenario;
using tbtest::ScreenCopy;

// Runs a caller's visit that opens the bulletin; the sysop ends it with F9 while it is shown.
ScreenCopy BulletinScreen(const std::string* bulletin, std::string* received = nullptr) {
  DoorScenario s(tbtest::RemotePagerRun());
  if (bulletin != nullptr) tbtest::WriteFile(s.pc().HostPath("sysop.bul"), *bulletin);
  s.line().BytesAt(20000, "B");
  s.host().ExtendedKeyAt(40000, door::kScanF9);
  ScreenCopy screen;
  EXPECT_EQ(tbtest::RunPager(s, &screen), 0);
  if (received != nullptr) *received = s.CallerReceived();
  return screen;
}

TEST(Bulletin, NineLinesFromColumn6OfRows12To20) {
  std::string file;
  for (int k = 1; k <= 10; ++k) file += "Bulletin line " + std::to_string(k) + "\r\n";
  std::string received;
  ScreenCopy screen = BulletinScreen(&file, &received);
  for (int k = 1; k <= 9; ++k) {
    std::string want = "Bulletin line " + std::to_string(k);
    EXPECT_EQ(screen.Text(6, 11 + k, static_cast<int>(want.size())), want);
    EXPECT_EQ(screen.Attr(6, 11 + k), 0x07);
    EXPECT_EQ(screen.Char(5, 11 + k), ' ');
  }
  EXPECT_EQ(received.find("Bulletin line 10"), std::string::npos);
  EXPECT_EQ(screen.Text(30, 21, 23), "Press A Key To Continue");
  EXPECT_EQ(screen.Attr(30, 21), 0x0F);
  // The title in the header: white, light red, red from column 22.
  const tollbell::Picture& title = tollbell::BulletinTitle();
  const uint8_t attrs[3] = {0x0F, 0x0C, 0x04};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(screen.Text(22, 4 + i, 39), title[i]);
    EXPECT_EQ(screen.Attr(22, 4 + i), attrs[i]);
  }
  EXPECT_EQ(screen.Char(2, 10), 0xD6);  // the menu's frame around it
}

TEST(Bulletin, AColourLeftByALineCarriesOnToTheNext) {
  const std::string file =
      "\x1b[1;32mgreen\r\nstill green\r\n\r\nafter an empty line\r\n\x1b[0;31mred\r\nred too\r\n";
  std::string received;
  ScreenCopy screen = BulletinScreen(&file, &received);
  // An empty line writes nothing: its row keeps the clear's black on black of the menu's wait.
  const uint8_t attrs[] = {0x0A, 0x0A, 0x00, 0x0A, 0x04, 0x04};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(screen.Attr(6, 12 + k), attrs[k]) << "row " << 12 + k;
  // The caller gets the sequences unchanged, and the colour again after each line end.
  EXPECT_NE(received.find("\x1b[12;6H\x1b[1;32mgreen\x1b[0;37;40m\r\n\x1b[0;1;32;40m"),
            std::string::npos);
}

TEST(Bulletin, ALongLineRunsPastTheBoxAndTheNextStillHasItsRow) {
  const std::string file = std::string(80, 'L') + "\r\nnext\r\n";
  ScreenCopy screen = BulletinScreen(&file);
  EXPECT_EQ(screen.Text(6, 12, 75), std::string(75, 'L'));
  EXPECT_EQ(screen.Text(1, 13, 5), "LLLLL");  // wrapped
  EXPECT_EQ(screen.Text(6, 13, 4), "next");
}

TEST(Bulletin, TheBannerWhenThereIsNoBulletin) {
  std::string received;
  ScreenCopy screen = BulletinScreen(nullptr, &received);
  const tollbell::Picture& banner = tollbell::NoBulletinsBanner();
  const uint8_t attrs[3] = {0x04, 0x0C, 0x0F};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(screen.Text(10, 15 + i, 60), banner[i]);
    EXPECT_EQ(screen.Attr(10, 15 + i), attrs[i]);
    EXPECT_EQ(screen.Attr(69, 15 + i), attrs[i]);
    EXPECT_EQ(screen.Attr(2, 15 + i), 0x06);  // the box sides stay brown
    EXPECT_EQ(screen.Attr(78, 15 + i), 0x06);
  }
  EXPECT_EQ(received.find("Press A Key To Continue"), std::string::npos);
  EXPECT_EQ(screen.Text(22, 4, 39), tollbell::BulletinTitle()[0]);
}

TEST(Bulletin, TheClosingKeyIsNoMenuChoice) {
  DoorScenario s(tbtest::RemotePagerRun());
  tbtest::WriteFile(s.pc().HostPath("sysop.bul"), "Hello\r\n");
  s.line().BytesAt(20000, "B");
  s.line().BytesAt(30000, "Q");  // closes the bulletin only
  s.host().ExtendedKeyAt(50000, door::kScanF9);
  ScreenCopy screen;
  ASSERT_EQ(tbtest::RunPager(s, &screen), 0);
  EXPECT_EQ(s.CallerReceived().find("Returning To"), std::string::npos);
  EXPECT_EQ(screen.Text(11, 16, 11), "P)age Sysop");
}

}  // namespace
