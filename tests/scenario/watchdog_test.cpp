// The key input and its watchdog on a simulated PC with a virtual clock: a door started from a
// DOOR.SYS on COM2 (or a local logon) waits in GetKey while the test scripts keys and bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "console/console.h"
#include "door/control/key_input.h"
#include "door/core/caller_time.h"
#include "door/core/door_info.h"
#include "platform/core/memory.h"
#include "support/door_scenario.h"
#include "support/setup_fixtures.h"

namespace {

using tbtest::DoorRun;
using tbtest::DoorScenario;

constexpr uint8_t kScanUp = 0x48;
const std::string kInactivity = "Keyboard input time has expired!";
const std::string kTimeLimit = "Sorry, your time has expired!";
const std::string kCarrierLoss = "Loss of Carrier Detected!  Returning to BBS!";
const std::string kProbe = "\x1b[6n\x08 \x08\x08 \x08\x08 \x08\x08 \x08";

const std::vector<std::string> kConfig = {"GAP", "C:\\DROP", "Test BBS", "Sysop Sam", "0"};

// A caller from DOOR.SYS on COM2; line 2 is the speed, line 19 the minutes left.
DoorRun Remote(const std::string& baud = "2400", const std::string& minutesLeft = "45") {
  std::vector<std::string> doorSys = tbtest::DoorSysLines();
  doorSys[1] = baud;
  doorSys[18] = minutesLeft;
  DoorRun run;
  run.config = kConfig;
  run.dropFiles = {{"DOOR.SYS", tbtest::DosLines(doorSys)}};
  run.linePort = 2;
  return run;
}

DoorRun Local() {
  DoorRun run;
  run.config = kConfig;
  run.args = {tbtest::kConfigName, "/L"};
  return run;
}

// The watchdog's exit line as the caller sees it: row 23, an empty line, the message.
std::string ExitLines(const std::string& message) {
  return "\x1b[23;1H\r\n" + message + "\r\n";
}

// Milliseconds from the end of the exit message to the first blank of the closing block.
int64_t PauseAfterMs(DoorScenario& s, const std::string& message) {
  const std::string& sent = s.line().Sent();
  std::size_t end = sent.find("\r\n", sent.find(message));
  std::size_t block = sent.find(' ', end);
  return (s.line().SentTimes()[block] - s.line().SentTimes()[end]) / 1000;
}

TEST(WatchdogTest, ThreeIdleIntervalsOfMoreThanAMinuteEndTheDoor) {
  DoorScenario s(Remote());
  bool returned = false;
  EXPECT_EQ(s.Run([&] {
    door::GetKey();
    returned = true;
  }), 0);

  EXPECT_FALSE(returned);
  EXPECT_NE(s.CallerText().find(ExitLines(kInactivity)), std::string::npos);
  // Three intervals of 61 whole seconds each, counted from the call.
  EXPECT_GE(s.ReceivedAtMs(kInactivity), 182000);
  EXPECT_LE(s.ReceivedAtMs(kInactivity), 184000);
  EXPECT_GE(PauseAfterMs(s, kInactivity), 1000);
  // Then the closing block: the door does not hang up on a caller who still has carrier.
  EXPECT_NE(s.CallerText().find(std::string(41, ' ') + "\r\n" + std::string(54, ' ') + "\r\n"),
            std::string::npos);
}

TEST(WatchdogTest, ExitMessageIsWrittenInYellowFromRow23OfTheLocalScreen) {
  DoorScenario s(Local());
  s.host().TextAt(0, "Sam Sysop\r");
  EXPECT_EQ(s.Run([] { door::GetKey(); }), 0);

  // Written on row 23; its own line end and the two of the closing block move it up to row 20.
  EXPECT_EQ(s.Text(1, 20, int(kInactivity.size()) + 1), kInactivity + " ");
  EXPECT_EQ(s.AttrAt(1, 20), 0x0E);
  EXPECT_EQ(s.Row(21).find_first_not_of(' '), std::string::npos);
  EXPECT_GE(s.ElapsedMs(), 182000 + 1000 + 2000);
  EXPECT_LE(s.ElapsedMs(), 184000 + 1000 + 2000 + 100);
}

TEST(WatchdogTest, IdleCountPassesMidnight) {
  DoorRun run = Remote();
  run.start = pc::sim::DateTime{1996, 6, 15, 23, 59, 30};
  DoorScenario s(run);
  EXPECT_EQ(s.Run([] { door::GetKey(); }), 0);

  EXPECT_GE(s.ReceivedAtMs(kInactivity), 182000);
  EXPECT_LE(s.ReceivedAtMs(kInactivity), 184000);
}

// The PC's clock is set from the host's wall clock once, at start, and then counts on its own:
// an NTP step back, a daylight-saving hour forward, or midnight during the visit leave the
// caller's minutes as they are. The caller has five minutes and types a key every minute.
TEST(WatchdogTest, TheCallersMinutesCountOnWhateverTheHostsWallClockDoes) {
  struct Step {
    int64_t atMs, seconds;
  };
  struct ClockCase {
    const char* what;
    pc::sim::DateTime start;
    std::vector<Step> steps;
  };
  const ClockCase cases[] = {
      {"a steady wall clock", {1996, 6, 15, 21, 5, 0}, {}},
      {"30 s back, then an hour forward", {1996, 6, 15, 21, 5, 0}, {{10000, -30}, {70000, 3600}}},
      {"an hour back", {1996, 6, 15, 21, 5, 0}, {{30000, -3600}}},
      {"across midnight", {1996, 6, 15, 23, 58, 30}, {}},
      {"across midnight, the wall clock stepped back over it and forward again",
       {1996, 6, 15, 23, 59, 50},
       {{20000, -60}, {150000, 3600}}},
  };
  for (const ClockCase& c : cases) {
    DoorRun run = Remote("2400", "5");
    run.start = c.start;
    DoorScenario s(run);
    for (const Step& step : c.steps) s.host().StepWallClockAt(step.atMs, step.seconds);
    s.line().BytesAt(60500, "a");
    s.line().BytesAt(120500, "b");
    s.line().BytesAt(180500, "c");
    const int64_t wallAheadAtStart = s.host().WallClockMicros() - s.host().NowMicros();
    std::vector<int> minutesOn;
    EXPECT_EQ(s.Run([&] {
      for (int i = 0; i < 3; ++i) {
        door::GetKey();
        minutesOn.push_back(door::MinutesOn());
      }
      door::GetKey();
    }), 0) << c.what;
    EXPECT_EQ(minutesOn, (std::vector<int>{1, 2, 3})) << c.what;
    EXPECT_EQ(s.CallerText().find(kInactivity), std::string::npos) << c.what;
    EXPECT_GE(s.ReceivedAtMs(kTimeLimit), 299000) << c.what;
    EXPECT_LE(s.ReceivedAtMs(kTimeLimit), 300100) << c.what;
    // The steps did reach the host's wall clock.
    int64_t stepped = 0;
    for (const Step& step : c.steps) stepped += step.seconds;
    EXPECT_EQ(s.host().WallClockMicros() - s.host().NowMicros() - wallAheadAtStart,
              stepped * 1000000)
        << c.what;
  }
}

TEST(WatchdogTest, ArrowKeyIsDroppedAndStartsTheIdleCountAgain) {
  DoorScenario s(Remote());
  s.host().ExtendedKeyAt(120000, kScanUp);
  bool returned = false;
  EXPECT_EQ(s.Run([&] {
    door::GetKey();
    returned = true;
  }), 0);

  EXPECT_FALSE(returned);
  EXPECT_GE(s.ReceivedAtMs(kInactivity), 120000 + 182000);
  EXPECT_LE(s.ReceivedAtMs(kInactivity), 120000 + 184000);
}

TEST(WatchdogTest, TimeLimitEndsTheDoorWhenLessThanAMinuteRemains) {
  DoorScenario s(Remote("2400", "1"));
  EXPECT_EQ(s.Run([] { door::GetKey(); }), 0);

  EXPECT_NE(s.CallerText().find(ExitLines(kTimeLimit)), std::string::npos);
  EXPECT_EQ(s.CallerText().find(kInactivity), std::string::npos);
  // One minute after the start time, which is taken in whole seconds.
  EXPECT_GE(s.ReceivedAtMs(kTimeLimit), 59000);
  EXPECT_LE(s.ReceivedAtMs(kTimeLimit), 60100);
  EXPECT_GE(PauseAfterMs(s, kTimeLimit), 1000);
}

TEST(WatchdogTest, NoTimeLeftEndsTheDoorAtTheFirstPassButAWaitingKeyComesFirst) {
  DoorScenario s(Local());
  s.host().TextAt(0, "Sam Sysop\rk");
  std::vector<uint8_t> keys;
  EXPECT_EQ(s.Run([&] {
    door::gDoor.MinutesLeft = 0;
    con::ConDelay(100);  // the k is waiting by now
    keys.push_back(door::GetKey());
    keys.push_back(door::GetKey());
  }), 0);

  EXPECT_EQ(keys, std::vector<uint8_t>{'k'});
  EXPECT_EQ(s.Text(1, 20, int(kTimeLimit.size())), kTimeLimit);
  EXPECT_LE(s.ElapsedMs(), 200 + 1000 + 2000);
}

TEST(WatchdogTest, CarrierLostWhileWaitingEndsTheDoorAtOnceAndQuietly) {
  DoorScenario s(Remote());
  s.line().CarrierAt(5000, false);
  EXPECT_EQ(s.Run([] { door::GetKey(); }), 0);

  // Noticed while GetKey waits, not after the three idle minutes.
  EXPECT_GE(s.ReceivedAtMs(kCarrierLoss), 5000);
  EXPECT_LE(s.ReceivedAtMs(kCarrierLoss), 5100);
  std::string text = s.CallerText();
  EXPECT_EQ(text.find(kInactivity), std::string::npos);
  // The message is the last thing sent: no closing block and no pause after it.
  EXPECT_EQ(text.substr(text.size() - ExitLines(kCarrierLoss).size()), ExitLines(kCarrierLoss));
  EXPECT_LE(s.ElapsedMs(), 5100);
  // On the local screen only the message's own line end moved it up from row 23.
  EXPECT_EQ(s.Text(1, 22, int(kCarrierLoss.size())), kCarrierLoss);
  EXPECT_EQ(s.Row(23), std::string(80, ' '));
  EXPECT_EQ(s.Row(24), std::string(80, ' '));
  EXPECT_EQ(s.Row(25), std::string(80, ' '));
  EXPECT_EQ(s.CursorColumn(), 1);
  EXPECT_EQ(s.CursorRow(), 24);
}

TEST(WatchdogTest, CarrierLostAtTheCallIsFoundBeforeAnyWait) {
  DoorScenario s(Remote());
  s.line().CarrierAt(1000, false);
  s.line().BytesAt(1500, "x");  // too late: the carrier has gone
  bool returned = false;
  EXPECT_EQ(s.Run([&] {
    con::ConDelay(2000);
    door::GetKey();
    returned = true;
  }), 0);
  EXPECT_FALSE(returned);
  EXPECT_GE(s.ReceivedAtMs(kCarrierLoss), 2000);
  EXPECT_LE(s.ElapsedMs(), 2100);
}

TEST(WatchdogTest, AKeyThatArrivedBeforeTheCarrierDroppedIsStillDelivered) {
  DoorScenario s(Remote());
  s.line().BytesAt(1000, "k");
  s.line().CarrierAt(1200, false);
  std::vector<uint8_t> keys;
  EXPECT_EQ(s.Run([&] {
    keys.push_back(door::GetKey());
    keys.push_back(door::GetKey());
  }), 0);
  EXPECT_EQ(keys, std::vector<uint8_t>{'k'});
  EXPECT_GE(s.ReceivedAtMs(kCarrierLoss), 1200);
  EXPECT_LE(s.ReceivedAtMs(kCarrierLoss), 1300);
}

TEST(WatchdogTest, LocalModeNeverLooksAtTheCarrier) {
  DoorScenario s(Local());
  s.host().TextAt(0, "Sam Sysop\r");
  s.host().TextAt(5000, "z");
  uint8_t key = 0;
  EXPECT_EQ(s.Run([&] { key = door::GetKey(); }), 0);
  EXPECT_EQ(key, 'z');
}

TEST(WatchdogTest, LocalKeyComesBeforeAReceivedByte) {
  DoorScenario s(Remote());
  s.line().BytesAt(200, "r");
  s.host().TextAt(300, "L");
  std::vector<uint8_t> keys;
  EXPECT_EQ(s.Run([&] {
    con::ConDelay(1000);
    keys.push_back(door::GetKey());
    keys.push_back(door::GetKey());
  }), 0);
  EXPECT_EQ(keys, (std::vector<uint8_t>{'L', 'r'}));
}

TEST(WatchdogTest, ReceivedBytesAreReturnedUnchanged) {
  DoorScenario s(Remote());
  const std::string bytes("\x00\xff\x1b[A\x0d", 6);
  s.line().BytesAt(500, bytes);
  std::string keys;
  EXPECT_EQ(s.Run([&] {
    for (std::size_t i = 0; i < bytes.size(); ++i) keys.push_back(char(door::GetKey()));
  }), 0);
  EXPECT_EQ(keys, bytes);
}

TEST(WatchdogTest, KeyWaitingLooksWithoutTaking) {
  DoorScenario s(Remote());
  s.line().BytesAt(500, "x");
  std::vector<bool> waiting;
  uint8_t key = 0;
  EXPECT_EQ(s.Run([&] {
    waiting.push_back(door::KeyWaiting());
    con::ConDelay(1000);
    waiting.push_back(door::KeyWaiting());
    waiting.push_back(door::KeyWaiting());
    key = door::GetKey();
    waiting.push_back(door::KeyWaiting());
  }), 0);
  EXPECT_EQ(waiting, (std::vector<bool>{false, true, true, false}));
  EXPECT_EQ(key, 'x');
}

// A plain local key is returned under every multitasker, and the status line was redrawn at
// each idle minute while GetKey waited.
class WatchdogMultitaskerTest : public ::testing::TestWithParam<std::string> {};

TEST_P(WatchdogMultitaskerTest, LocalKeyAfterTwoIdleMinutesIsReturned) {
  DoorRun run = Remote();
  run.multitasker = GetParam();
  DoorScenario s(run);
  s.host().TextAt(130000, "a");
  uint8_t key = 0;
  std::string timeOn, timeLeft;
  EXPECT_EQ(s.Run([&] {
    key = door::GetKey();
    timeOn = s.Text(66, 24, 14);
    timeLeft = s.Text(66, 25, 14);
  }), 0);
  EXPECT_EQ(key, 'a');
  EXPECT_EQ(timeOn, "Time On  :   2");
  EXPECT_EQ(timeLeft, "Time Left : 43");
}

INSTANTIATE_TEST_SUITE_P(Hosts, WatchdogMultitaskerTest,
                         ::testing::Values("none", "desqview", "windows", "os2-2.1"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::replace_if(name.begin(), name.end(),
                                           [](char c) { return !std::isalnum(uint8_t(c)); }, '_');
                           return name;
                         });

// An idle door sleeps until the next moment it acts on: the machine waits for the host a few
// times an interval, not at every change of the DOS seconds, and the exits still come at their
// second, with the status line's minutes right at each redraw. The start-up takes a moment of
// virtual time; the waits are counted from the call on.
struct IdleCase {
  std::string multitasker;
  std::string minutesLeft;
  unsigned callAfterMs;  // how long after the start-up GetKey is called
  const std::string* message;
  // When the message reaches the caller: the very millisecond at which it did when the door
  // woke at every change of the DOS seconds.
  int64_t atMs;
};

class WatchdogIdleWakesTest : public ::testing::TestWithParam<IdleCase> {};

TEST_P(WatchdogIdleWakesTest, TheIdleDoorWakesAtMostTwiceAMinuteAndEndsOnTime) {
  const IdleCase& c = GetParam();
  DoorRun run = Remote("2400", c.minutesLeft);
  run.multitasker = c.multitasker;
  DoorScenario s(run);
  // Looks at the status line after each interval's redraw, and counts the waits until just
  // before the exit (each look is a wait of its own, and counted).
  std::vector<std::string> timeOn;
  for (int64_t at : {62500, 123500}) {
    if (at < c.atMs) s.host().ActionAt(at, [&] { timeOn.push_back(s.Text(66, 24, 14)); });
  }
  const int64_t countUntilMs = c.atMs - 500;
  int wakesAtCall = 0, wakesBeforeExit = 0;
  s.host().ActionAt(countUntilMs, [&] { wakesBeforeExit = s.host().Waits(); });
  int64_t calledMs = 0;
  EXPECT_EQ(s.Run([&] {
    con::ConDelay(c.callAfterMs);
    wakesAtCall = s.host().Waits();
    calledMs = s.ElapsedMs();
    door::GetKey();
  }), 0);
  const int wakes = wakesBeforeExit - wakesAtCall;

  EXPECT_EQ(s.ReceivedAtMs(*c.message), c.atMs);
  const int64_t idleMs = countUntilMs - calledMs;
  EXPECT_LE(wakes, 2 * ((idleMs + 59999) / 60000)) << wakes << " waits in " << idleMs << " ms";
  // Each redraw at an interval's end shows the minutes on at that moment.
  if (c.message == &kInactivity) {
    EXPECT_EQ(timeOn, (std::vector<std::string>{"Time On  :   1", "Time On  :   2"}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, WatchdogIdleWakesTest,
    // Called 600 ms into a second, the door ends 182.4 s later: its intervals count whole
    // seconds of the DOS clock.
    ::testing::Values(IdleCase{"none", "45", 0, &kInactivity, 183000},
                      IdleCase{"windows", "45", 0, &kInactivity, 183000},
                      IdleCase{"windows", "45", 600, &kInactivity, 183000},
                      IdleCase{"desqview", "45", 0, &kInactivity, 183000},
                      IdleCase{"os2-2.1", "45", 600, &kInactivity, 183000},
                      IdleCase{"windows", "2", 600, &kTimeLimit, 120000},
                      IdleCase{"none", "1", 0, &kTimeLimit, 60000}),
    [](const auto& info) {
      std::string name = info.param.multitasker + "_" + info.param.minutesLeft + "_" +
                         std::to_string(info.param.callAfterMs);
      std::replace_if(name.begin(), name.end(),
                      [](char ch) { return !std::isalnum(uint8_t(ch)); }, '_');
      return name;
    });

TEST(WatchdogTest, WaitRemoteByteGivesUpAfter54TickChanges) {
  DoorScenario s(Remote());
  int16_t result = 0;
  int64_t tookMicros = 0;
  uint16_t ticks = 0;
  EXPECT_EQ(s.Run([&] {
    int64_t from = s.pc().ElapsedMicros();
    uint16_t ticksBefore = pc::PeekW(pc::kBiosSegment, pc::kBiosTickCount);
    result = door::WaitRemoteByte(3);
    ticks = uint16_t(pc::PeekW(pc::kBiosSegment, pc::kBiosTickCount) - ticksBefore);
    tookMicros = s.pc().ElapsedMicros() - from;
  }), 0);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(ticks, 54);
  EXPECT_GE(tookMicros, 2900000);  // 53 to 54 tick periods of 1/18.2 s
  EXPECT_LE(tookMicros, 2970000);
}

TEST(WatchdogTest, WaitRemoteByteReturnsByte255AsItsValue) {
  DoorScenario s(Remote());
  s.line().BytesAt(1000, "\xff");
  int16_t result = 0;
  EXPECT_EQ(s.Run([&] { result = door::WaitRemoteByte(3); }), 0);
  EXPECT_EQ(result, 255);
}

TEST(WatchdogTest, CarrierLossWhileWaitingForAByteEndsAtOnceWithoutAWord) {
  DoorScenario s(Remote());
  s.line().CarrierAt(1000, false);
  bool returned = false;
  EXPECT_EQ(s.Run([&] {
    door::WaitRemoteByte(6);
    returned = true;
  }), 0);
  EXPECT_FALSE(returned);
  EXPECT_EQ(s.CallerText(), "");
  EXPECT_GE(s.ElapsedMs(), 1000);
  EXPECT_LE(s.ElapsedMs(), 1100);
}

struct ProbeCase {
  std::string baud;
  int64_t waitMs;  // 18 ticks a second of 1/18.2 s
};

class ProbeAnsiSilentTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeAnsiSilentTest, SilentTerminalGivesFalseAfterTheWait) {
  DoorScenario s(Remote(GetParam().baud));
  bool answered = true;
  int64_t tookMs = 0;
  EXPECT_EQ(s.Run([&] {
    int64_t from = s.ElapsedMs();
    answered = door::ProbeAnsi();
    tookMs = s.ElapsedMs() - from;
  }), 0);
  EXPECT_FALSE(answered);
  EXPECT_GE(tookMs, GetParam().waitMs - 60);
  EXPECT_LE(tookMs, GetParam().waitMs + 10);
  EXPECT_EQ(s.line().Sent().substr(0, kProbe.size()), kProbe);
}

INSTANTIATE_TEST_SUITE_P(Speeds, ProbeAnsiSilentTest,
                         ::testing::Values(ProbeCase{"1200", 5934}, ProbeCase{"2400", 2967},
                                           ProbeCase{"19200", 2967}),
                         [](const auto& info) { return "Baud" + info.param.baud; });

TEST(WatchdogTest, ProbeAnsiDropsOldBytesAndSwallowsTheWholeAnswer) {
  DoorScenario s(Remote());
  s.line().BytesAt(100, "old");
  s.line().BytesAt(800, "\x1b[12;40R");
  s.line().BytesAt(4000, "Z");
  bool answered = false;
  int64_t returnedAtMs = 0;
  uint8_t next = 0;
  EXPECT_EQ(s.Run([&] {
    con::ConDelay(500);
    answered = door::ProbeAnsi();
    returnedAtMs = s.ElapsedMs();
    next = door::GetKey();
  }), 0);
  EXPECT_TRUE(answered);
  EXPECT_EQ(next, 'Z');
  EXPECT_EQ(s.line().Sent().substr(0, kProbe.size()), kProbe);
  // The answer is drained until one second passes without a byte.
  EXPECT_GE(returnedAtMs, 800 + 950);
  EXPECT_LT(returnedAtMs, 4000);
}

// Only the first byte of an answer is looked at; the rest stays for the next key read.
TEST(WatchdogTest, ProbeAnsiAnswerNotStartingWithEscapeLeavesTheRestForTheNextKey) {
  DoorScenario s(Remote());
  s.line().BytesAt(800, "xy");
  bool answered = true;
  uint8_t next = 0;
  EXPECT_EQ(s.Run([&] {
    con::ConDelay(500);
    answered = door::ProbeAnsi();
    next = door::GetKey();
  }), 0);
  EXPECT_FALSE(answered);
  EXPECT_EQ(next, 'y');
}

TEST(WatchdogTest, ProbeAnsiInLocalModeSaysYesAtOnce) {
  DoorScenario s(Local());
  s.host().TextAt(0, "Sam Sysop\r");
  bool answered = false;
  int64_t tookMs = -1;
  EXPECT_EQ(s.Run([&] {
    int64_t from = s.ElapsedMs();
    answered = door::ProbeAnsi();
    tookMs = s.ElapsedMs() - from;
  }), 0);
  EXPECT_TRUE(answered);
  EXPECT_EQ(tookMs, 0);
}

}  // namespace
