// A caller whose terminal takes no ANSI gets a form feed and a one-line notice, and after three
// seconds the door ends with exit code 0 without ever drawing the menu.
#include <gtest/gtest.h>

#include <string>

#include "support/door_scenario.h"
#include "support/pager_fixtures.h"

namespace {

TEST(AnsiNotice, FormFeedNoticePauseAndExitZero) {
  tbtest::DoorScenario s(tbtest::RemotePagerRun(tbtest::PagerConfig(), "NG"));
  ASSERT_EQ(tbtest::RunPager(s), 0);
  const std::string& got = s.CallerReceived();

  const std::string notice =
      "\x0c"
      "You Will Need To Enable ANSI To Page The Sysop\r\n";
  ASSERT_EQ(got.substr(0, notice.size()), notice);
  // Then only the closing block: no colour, no cursor move, no menu.
  const std::string closing =
      std::string(11, ' ') + std::string(30, ' ') + "\r\n" + std::string(54, ' ') + "\r\n";
  EXPECT_EQ(got.substr(notice.size()), closing);

  // Three seconds between the notice and the closing block.
  int64_t noticeEnd = s.line().SentTimes()[notice.size() - 1] / 1000;
  int64_t closingStart = s.line().SentTimes()[notice.size()] / 1000;
  EXPECT_GE(closingStart - noticeEnd, 3000);
  EXPECT_LT(closingStart - noticeEnd, 3100);

  // Without ANSI the cursor move does nothing locally either: the notice is on row 1.
  EXPECT_EQ(s.Text(1, 1, 46), "You Will Need To Enable ANSI To Page The Sysop");
}

}  // namespace
