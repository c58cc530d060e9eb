// Paging the sysop: the paging switch read afresh, priority callers, the two-tone beeps of each
// cycle, the banner for the caller and the prompt for the sysop alone, the end of the cycles by a
// waiting key or after 29 cycles, and the refusal and no-answer screens.
#include "pager/page_sysop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/comm/terminal_output.h"
#include "door/control/sysop_keys.h"
#include "door/core/door_info.h"
#include "pager/artwork.h"
#include "pager/main_menu.h"
#include "pager/pager_settings.h"
#include "support/door_scenario.h"
#include "support/pager_fixtures.h"
#include "support/setup_fixtures.h"
#include "support/temp_dir.h"

namespace {

using tbtest::DoorScenario;
using tbtest::ScreenCopy;

const std::string kRefusal = "The Sysop Is Not Available For Paging";
const std::string kAbortLine = "Press Any Key To Abort Page";

// Every beep is 400 Hz for 150 ms, then 300 Hz for 100 ms.
void ExpectBeeps(const std::vector<pc::sim::Tone>& tones, int beeps) {
  ASSERT_EQ(tones.size(), static_cast<std::size_t>(beeps) * 2);
  for (std::size_t i = 0; i < tones.size(); ++i) {
    bool high = i % 2 == 0;
    EXPECT_EQ(tones[i].hz, high ? 400u : 300u) << "tone " << i;
    EXPECT_EQ(tones[i].endMicros - tones[i].startMicros, high ? 150000 : 100000) << "tone " << i;
    if (!high) {
      EXPECT_EQ(tones[i].startMicros, tones[i - 1].endMicros) << "tone " << i;
    }
  }
}

struct SwitchCase {
  const char* what;
  std::vector<std::string> config;
  bool pages;
};

std::vector<std::string> WithLine6(const std::string& line6) {
  return tbtest::PagerConfig(line6);
}

std::vector<std::string> FiveLines() {
  std::vector<std::string> config = tbtest::PagerConfig();
  config.resize(5);
  return config;
}

TEST(PageSysop, TheSwitchOnLine6) {
  const SwitchCase cases[] = {
      {"N", WithLine6("N"), false},
      {"n", WithLine6("n"), false},
      {"no", WithLine6("no"), false},
      {"Nope, gone fishing", WithLine6("Nope, gone fishing"), false},
      {"Y", WithLine6("Y"), true},
      {"empty", WithLine6(""), true},
      {"blank before N", WithLine6(" N"), true},
      {"missing line", FiveLines(), true},
  };
  for (const SwitchCase& c : cases) {
    DoorScenario s(tbtest::RemotePagerRun(c.config));
    s.line().BytesAt(20000, "P");
    s.line().BytesAt(30000, "x");  // ends the paging, or closes the refusal screen
    s.line().BytesAt(60000, "Q");
    ASSERT_EQ(tbtest::RunPager(s), 0) << c.what;
    const std::string& got = s.CallerReceived();
    if (c.pages) {
      EXPECT_FALSE(s.Tones().empty()) << c.what;
      EXPECT_NE(got.find(kAbortLine), std::string::npos) << c.what;
      EXPECT_EQ(got.find(kRefusal), std::string::npos) << c.what;
    } else {
      EXPECT_TRUE(s.Tones().empty()) << c.what;
      EXPECT_EQ(got.find(kAbortLine), std::string::npos) << c.what;
      EXPECT_NE(got.find(kRefusal), std::string::npos) << c.what;
    }
    EXPECT_NE(got.find("  Returning To Toll Booth BBS"), std::string::npos) << c.what;
  }
}

struct PriorityCase {
  const char* what;
  std::string priorityFile;  // empty: no file
  bool pages;
};

TEST(PageSysop, PriorityCallersPageWhileTheSwitchIsOff) {
  const PriorityCase cases[] = {
      {"on line 2", "Ann\r\nJohn Q Public\r\n", true},
      {"on line 3", "Ann\r\nBob\r\nJohn Q Public\r\n", true},
      {"on line 4", "Ann\r\nBob\r\nCid\r\nJohn Q Public\r\n", false},
      {"other case", "JOHN Q PUBLIC\r\n", false},
      {"no file", "", false},
  };
  for (const PriorityCase& c : cases) {
    DoorScenario s(tbtest::RemotePagerRun(WithLine6("N")));
    if (!c.priorityFile.empty()) tbtest::WriteFile(s.pc().HostPath("priority.txt"), c.priorityFile);
    s.line().BytesAt(20000, "P");
    s.line().BytesAt(30000, "x");
    s.line().BytesAt(60000, "Q");
    ASSERT_EQ(tbtest::RunPager(s), 0) << c.what;
    EXPECT_EQ(!s.Tones().empty(), c.pages) << c.what;
    EXPECT_EQ(s.CallerReceived().find(kRefusal) == std::string::npos, c.pages) << c.what;
  }
}

TEST(PageSysop, TheSwitchIsReadAfreshAtEveryPage) {
  DoorScenario s(tbtest::RemotePagerRun(WithLine6("Y")));
  std::string config = s.pc().HostPath(tbtest::kConfigName);
  s.line().BytesAt(20000, "x");  // closes the refusal screen
  s.line().BytesAt(20001, "y");  // waiting when the second page starts
  s.Run([&] {
    door::gDoor.DoorName = "Tollbell";
    tollbell::ReadPagerSettings();
    tollbell::DrawMainMenu();
    tbtest::WriteFile(config, tbtest::DosLines(WithLine6("N")));
    tollbell::PageSysop();  // refused
    EXPECT_TRUE(s.Tones().empty());
    tbtest::WriteFile(config, tbtest::DosLines(WithLine6("Y")));
    tollbell::PageSysop();  // pages: one cycle, as y is waiting
  });
  EXPECT_EQ(tbtest::Count(s.CallerReceived(), kRefusal), 1);
  ExpectBeeps(s.Tones(), 2);
}

TEST(PageSysop, NobodyAnswering29CyclesThenTheNoAnswerScreen) {
  DoorScenario s(tbtest::LocalPagerRun());
  tbtest::TypeLogonName(s, "Sam Caller");
  s.host().TextAt(1000, "p");
  s.host().ExtendedKeyAt(100000, door::kScanF9);  // ends the door on the no-answer screen
  ScreenCopy screen;
  ASSERT_EQ(tbtest::RunPager(s, &screen), 0);
  ExpectBeeps(s.Tones(), 58);
  // Each cycle: two beeps and six waits of 75 ms; the cycles follow each other at once.
  EXPECT_EQ(s.Tones()[4].startMicros - s.Tones()[0].startMicros, 950000);

  const tollbell::Picture& notIn = tollbell::NotInBanner();
  const uint8_t attrs[3] = {0x0F, 0x0C, 0x04};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(screen.Text(14, 15 + i, 53), notIn[i]);
    EXPECT_EQ(screen.Attr(14, 15 + i), attrs[i]);
    EXPECT_EQ(screen.Attr(66, 15 + i), attrs[i]);
  }
  EXPECT_EQ(screen.Text(14, 18, 44), "         You May Want To Leave Him A Message");
  EXPECT_EQ(screen.Attr(23, 18), 0x07);
  EXPECT_EQ(screen.Text(28, 21, 27), kAbortLine);           // kept from the cycles
  EXPECT_EQ(screen.Text(5, 19, 68), std::string(68, ' '));  // the sysop's prompt is gone
  EXPECT_EQ(screen.Text(5, 16, 9), std::string(9, ' '));
}

TEST(PageSysop, TheNoAnswerKeyIsTakenAndIsNoMenuChoice) {
  DoorScenario s(tbtest::RemotePagerRun());
  s.line().BytesAt(20000, "P");
  s.line().BytesAt(200000, "Q");  // closes the no-answer screen only
  s.host().ExtendedKeyAt(260000, door::kScanF9);
  ASSERT_EQ(tbtest::RunPager(s), 0);
  ExpectBeeps(s.Tones(), 58);
  const std::string& got = s.CallerReceived();
  EXPECT_EQ(tbtest::Count(got, kAbortLine), 29);
  EXPECT_NE(got.find("You May Want To Leave Him A Message"), std::string::npos);
  EXPECT_EQ(got.find("Returning To"), std::string::npos);
  EXPECT_EQ(tbtest::Count(got, " )age Sysop     )eave Message"), 2);  // the menu came back
}

TEST(PageSysop, AKeyAlreadyWaitingEndsThePagingAfterOneCycleAndTheMenuReadsIt) {
  DoorScenario s(tbtest::LocalPagerRun());
  tbtest::TypeLogonName(s, "Sam Caller");
  s.host().TextAt(1000, "pb");  // b waits while the page starts
  s.host().ExtendedKeyAt(20000, door::kScanF9);
  ScreenCopy screen;
  ASSERT_EQ(tbtest::RunPager(s, &screen), 0);
  ExpectBeeps(s.Tones(), 2);
  // The menu took the b: the door ended on the bulletin screen (no bulletin file: its banner).
  EXPECT_EQ(screen.Text(10, 16, 60), tollbell::NoBulletinsBanner()[1]);
}

TEST(PageSysop, TheCallersPDuringPagingStartsANewPage) {
  DoorScenario s(tbtest::RemotePagerRun());
  s.line().BytesAt(20000, "P");
  s.line().BytesAt(20500, "P");  // during the first cycle
  s.line().BytesAt(40000, "x");  // during the second page
  s.line().BytesAt(80000, "Q");
  ASSERT_EQ(tbtest::RunPager(s), 0);
  const std::string& got = s.CallerReceived();
  const std::string wipeMenuRow = "\x1b[16;5H" + std::string(70, ' ');
  EXPECT_EQ(tbtest::Count(got, wipeMenuRow), 2);  // two pages
  EXPECT_EQ(tbtest::Count(got, " )age Sysop     )eave Message"), 3);
  // The first page ran one cycle only.
  std::size_t secondPage = got.find(wipeMenuRow, got.find(wipeMenuRow) + 1);
  EXPECT_EQ(tbtest::Count(got.substr(0, secondPage), kAbortLine), 1);
  EXPECT_NE(got.find("  Returning To Toll Booth BBS"), std::string::npos);
}

TEST(PageSysop, ACycleShowsTheSysopPromptOnRow19OfTheLocalScreenOnly) {
  DoorScenario s(tbtest::RemotePagerRun());
  ScreenCopy afterCycle;
  std::string cycleBytes;
  s.Run([&] {
    door::gDoor.DoorName = "Tollbell";
    tollbell::ReadPagerSettings();
    tollbell::DrawMainMenu();
    std::size_t before = s.CallerReceived().size();
    tollbell::PageCycle();
    cycleBytes = s.CallerReceived().substr(before);
    afterCycle = tbtest::CopyScreen(s);
  });
  const std::string prompt = "Jane Sysop... Press F10 To Enter Chat.  ESC Ends Chat";
  int column = 40 - static_cast<int>(prompt.size()) / 2;
  EXPECT_EQ(afterCycle.Text(column, 19, static_cast<int>(prompt.size())), prompt);
  EXPECT_EQ(afterCycle.Attr(column, 19), 0x0F);
  EXPECT_EQ(cycleBytes.find("Press F10"), std::string::npos);
  EXPECT_EQ(cycleBytes.find("\x1b[19;"), std::string::npos);

  // The banner's rows from column 25, white after the upward pass; the abort line in light red.
  const tollbell::Picture& banner = tollbell::PagingBanner();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(afterCycle.Text(25, 15 + i, 33), banner[i]);
    EXPECT_EQ(afterCycle.Attr(25, 15 + i), 0x0F);
  }
  EXPECT_EQ(afterCycle.Text(28, 21, 27), kAbortLine);
  EXPECT_EQ(afterCycle.Attr(28, 21), 0x0C);

  // The caller's bytes: the abort line, then the light red pass down and the white pass up.
  const std::string lightRed = "\x1b[0;1;31;40m", white = "\x1b[0;1;37;40m";
  auto row = [&](int r, const std::string& colour) {
    return "\x1b[" + std::to_string(r) + ";25H" + banner[r - 15] + "\x1b[0;37;40m\r\n" + colour;
  };
  std::string expected = lightRed + "\x1b[21;28H" + kAbortLine + "\x1b[0;37;40m\r\n" + lightRed +
                         lightRed + row(15, lightRed) + row(16, lightRed) + row(17, lightRed) +
                         white + row(17, white) + row(16, white) + row(15, white);
  EXPECT_EQ(cycleBytes, expected);
}

// A caller who hangs up while the console beeps ends the door within a banner row, with the
// carrier-loss line and no closing block, whatever point of the cycle the drop comes at.
TEST(PageSysop, ACallerWhoHangsUpDuringPagingEndsTheDoorAtOnce) {
  const std::string loss = "Loss of Carrier Detected!  Returning to BBS!";
  for (int64_t dropAt : {20300, 20555, 21000, 25432}) {
    DoorScenario s(tbtest::RemotePagerRun());
    s.line().BytesAt(20000, "P");
    s.line().CarrierAt(dropAt, false);
    ASSERT_EQ(tbtest::RunPager(s), 0) << dropAt;
    int64_t at = s.ReceivedAtMs(loss);
    EXPECT_GE(at, dropAt) << dropAt;
    EXPECT_LE(at, dropAt + 500) << dropAt;  // a beep and a banner row at most
    std::string text = s.CallerText();
    EXPECT_EQ(text.substr(text.size() - loss.size() - 2), loss + "\r\n") << dropAt;
    EXPECT_LE(s.ElapsedMs(), dropAt + 500) << dropAt;
  }
}

TEST(PageSysop, TheRefusalScreen) {
  DoorScenario s(tbtest::LocalPagerRun(WithLine6("N")));
  tbtest::TypeLogonName(s, "Sam Caller");
  s.host().TextAt(1000, "p");
  s.host().ExtendedKeyAt(5000, door::kScanF9);
  ScreenCopy screen;
  ASSERT_EQ(tbtest::RunPager(s, &screen), 0);
  const tollbell::Picture& sorry = tollbell::SorryBanner();
  const uint8_t attrs[3] = {0x0F, 0x0C, 0x04};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(screen.Text(22, 15 + i, 26), std::string(11, ' ') + sorry[i]);
    EXPECT_EQ(screen.Attr(33, 15 + i), attrs[i]);
  }
  EXPECT_EQ(screen.Text(22, 19, 37), kRefusal);
  EXPECT_EQ(screen.Text(22, 20, 30), "        Please Leave A Message");
  EXPECT_EQ(screen.Attr(30, 20), 0x07);
  EXPECT_EQ(screen.Text(11, 16, 11), std::string(11, ' '));  // the menu row is wiped
}

// The caller's bytes of one of the two closing screens, shown over the menu in white on black;
// a key from the caller closes it.
std::string ScreenBytes(void (*screen)()) {
  DoorScenario s(tbtest::RemotePagerRun());
  s.line().BytesAt(30000, "x");
  std::string bytes;
  s.Run([&] {
    door::gDoor.DoorName = "Tollbell";
    tollbell::ReadPagerSettings();
    tollbell::DrawMainMenu();
    door::TermSetColor(15, 0);
    std::size_t before = s.CallerReceived().size();
    screen();
    bytes = s.CallerReceived().substr(before);
  });
  return bytes;
}

const std::string kLineEnd = "\x1b[0;37;40m\r\n";
const std::string kWhite = "\x1b[0;1;37;40m", kLightRed = "\x1b[0;1;31;40m",
                  kRed = "\x1b[0;31;40m", kGrey = "\x1b[0;37;40m";

std::string At(int column, int row) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

TEST(PageSysop, TheNoAnswerScreenByteForByte) {
  const tollbell::Picture& notIn = tollbell::NotInBanner();
  std::string expected = At(5, 15) + std::string(68, ' ') + At(15, 16) + std::string(53, ' ') +
                         At(15, 17) + std::string(53, ' ') + At(15, 18) + std::string(53, ' ') +
                         At(5, 19) + std::string(68, ' ') + At(10, 20) + std::string(53, ' ');
  expected += At(14, 15) + notIn[0] + kLineEnd + kWhite;
  expected += kLightRed + At(14, 16) + notIn[1] + kLineEnd + kLightRed;
  expected += kRed + At(14, 17) + notIn[2] + kLineEnd + kRed;
  expected += kGrey + At(14, 18) + "         You May Want To Leave Him A Message" + kLineEnd + kGrey;
  EXPECT_EQ(ScreenBytes(tollbell::NoAnswerScreen), expected);
}

TEST(PageSysop, TheRefusalScreenByteForByte) {
  const tollbell::Picture& sorry = tollbell::SorryBanner();
  std::string expected = At(6, 12) + std::string(70, ' ') + kWhite;
  for (int row = 13; row <= 21; ++row) expected += At(6, row) + std::string(70, ' ');
  const std::string colours[3] = {kWhite, kLightRed, kRed};
  for (int i = 0; i < 3; ++i) {
    expected += colours[i] + At(22, 15 + i) + std::string(11, ' ') + sorry[i] + kLineEnd + colours[i];
  }
  expected += At(22, 18) + kLineEnd + kRed;
  expected += kGrey + At(22, 19) + kRefusal + kLineEnd + kGrey;
  expected += At(22, 20) + "        Please Leave A Message" + kLineEnd + kGrey;
  EXPECT_EQ(ScreenBytes(tollbell::NotAvailableScreen), expected);
}

TEST(PageSysop, TheRefusalKeyIsNoMenuChoice) {
  DoorScenario s(tbtest::LocalPagerRun(WithLine6("N")));
  tbtest::TypeLogonName(s, "Sam Caller");
  s.host().TextAt(1000, "pq");  // q closes the refusal screen only
  s.host().ExtendedKeyAt(5000, door::kScanF9);
  ScreenCopy screen;
  ASSERT_EQ(tbtest::RunPager(s, &screen), 0);
  EXPECT_EQ(screen.Text(11, 16, 11), "P)age Sysop");  // back at the menu, still waiting
}

}  // namespace

namespace {

// What the node driver heard: each page once, as it starts, and what the node is doing.
TEST(PageSysop, EachPageIsAnnouncedOnceAndTheNodeSaysWhatItDoes) {
  struct Case {
    const char* what;
    std::string priorityFile;
    bool priority;
  } cases[] = {{"a caller", "", false}, {"a priority caller", "John Q Public\r\n", true}};
  for (const Case& c : cases) {
    DoorScenario s(tbtest::RemotePagerRun());
    if (!c.priorityFile.empty()) tbtest::WriteFile(s.pc().HostPath("priority.txt"), c.priorityFile);
    s.line().BytesAt(20000, "P");
    s.line().BytesAt(20500, "P");  // during the first cycle: a second page
    s.line().BytesAt(40000, "x");  // ends the second page
    s.line().BytesAt(80000, "Q");
    ASSERT_EQ(tbtest::RunPager(s), 0) << c.what;
    const auto& pages = s.host().PageAnnouncements();
    ASSERT_EQ(pages.size(), 2u) << c.what;
    for (const auto& page : pages) {
      EXPECT_EQ(page.notice.caller, "John Q Public") << c.what;
      EXPECT_EQ(page.notice.bbs, door::gDoor.BbsName) << c.what;
      EXPECT_EQ(page.notice.priority, c.priority) << c.what;
    }
    // The second announcement comes with the second page, not with a cycle of the first.
    EXPECT_GE(pages[1].atMicros, 20500000) << c.what;
    std::vector<pc::NodeActivity> told;
    for (const auto& report : s.host().NodeReports()) {
      EXPECT_EQ(report.caller, "John Q Public") << c.what;
      told.push_back(report.activity);
    }
    using A = pc::NodeActivity;
    EXPECT_EQ(told, (std::vector<A>{A::Menu, A::Paging, A::Menu, A::Paging, A::Menu})) << c.what;
  }
}

}  // namespace
