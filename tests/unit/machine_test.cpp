// The emulated PC's core: interrupt delivery, the clock and tick counter, the keyboard and video
// BIOS, DOS clock calls, idling, the speaker and screen presentation.
#include "platform/machine/machine.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "platform/core/clock_math.h"
#include "platform/core/cpu.h"
#include "platform/devices/bus.h"
#include "platform/core/memory.h"
#include "platform/core/port_log.h"
#include "platform/devices/ports.h"
#include "support/sim_pc.h"

namespace {

using pc::Regs;
using tbtest::SimPc;
using tbtest::SimPcOptions;

// CountingHandler fills this in. An interrupt handler takes no arguments, so its results go
// through a global, and SetUp replaces that with a fresh one before each test.
struct HandlerLog {
  int calls = 0;
  // Starts true, so a test that expects false also proves that the handler ran.
  bool interruptsEnabledInside = true;
  int64_t lastCallMicros = -1;
};
HandlerLog gLog;
// Not owned. It points at a SimPc local to a test body, which is already destroyed when TearDown
// clears the pointer, so it must not be used there.
SimPc* gPc = nullptr;

// Stands in for a device's interrupt handler. The final write of 0x20 is the end-of-interrupt
// command; without it the controller would keep treating the interrupt as in service and hold back
// the next one of that level.
void CountingHandler() {
  ++gLog.calls;
  gLog.interruptsEnabledInside = pc::InterruptsEnabled();
  if (gPc != nullptr) gLog.lastCallMicros = gPc->ElapsedMicros();
  pc::PortOut(pc::kPic1Command, 0x20);
}

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override { gLog = HandlerLog{}; }
  void TearDown() override { gPc = nullptr; }
};

// Waits through INT 15h, AH=86h, which takes the microseconds split over CX (high) and DX (low).
// For example, 10'000'000 is 0x989680, so CX is 0x0098 and DX is 0x9680.
void Delay(uint32_t micros) {
  Regs r;
  r.ax = 0x8600;
  r.cx = uint16_t(micros >> 16);
  r.dx = uint16_t(micros & 0xFFFF);
  pc::Intr(0x15, r);
}

// Joins the two words of the BIOS tick count, low word first in memory. The read is also an entry
// point, so a pending interrupt can be delivered here.
uint32_t Ticks() {
  return pc::PeekW(pc::kBiosSegment, pc::kBiosTickCount) |
         (uint32_t(pc::PeekW(pc::kBiosSegment, pc::kBiosTickCount + 2)) << 16);
}

// INT 16h, AH=01h looks at the next key without removing it; a set zero flag means the buffer is
// empty. The word stored in key means something only when the result is true.
bool KeyWaiting(uint16_t* key = nullptr) {
  Regs r;
  r.ax = 0x0100;
  pc::Intr(0x16, r);
  if (key != nullptr) *key = r.ax;
  return !(r.flags & pc::kZeroFlag);
}

// INT 16h, AH=00h removes the next key and waits for one if there is none. The low byte is the
// character, the high byte the scan code.
uint16_t ReadKey() {
  Regs r;
  r.ax = 0x0000;
  pc::Intr(0x16, r);
  return r.ax;
}

// Ticks since midnight at a whole-second time of day, straight from the timer's rate.
uint32_t ExpectedTicks(int64_t secondsOfDay) {
  // Multiplies in 64 bits before dividing, since the product outgrows 32 bits: 21:05:00 is 75900
  // seconds, 75900 * 1193180 is about 90.6 billion, and the result is 1381871 after dropping the
  // fraction.
  return uint32_t(secondsOfDay * 1193180 / 65536);
}

TEST_F(MachineTest, InterruptsArriveOnlyAtEntryPointsWithTheFlagSet) {
  SimPc sim;
  pc::SetIntVec(0x0D, CountingHandler);
  // A set bit in the controller's mask blocks its line, so clearing bit 5 opens IRQ 5. Reading the
  // mask first keeps the other lines as they were.
  pc::PortOut(pc::kPic1Data, pc::PortIn(pc::kPic1Data) & ~0x20);  // IRQ 5 on

  pc::SetIrqLine(5, true);
  pc::PokeB(0x2000, 0, 1);  // plain door work: no entry point
  (void)pc::PeekB(0x2000, 0);
  (void)pc::GetIntVec(0x0D);
  EXPECT_EQ(gLog.calls, 0);

  (void)pc::PortIn(0x3FF);  // any port access lets it in
  EXPECT_EQ(gLog.calls, 1);
  EXPECT_FALSE(gLog.interruptsEnabledInside);
  EXPECT_TRUE(pc::InterruptsEnabled());

  pc::DisableInterrupts();
  // The line is still high from before. It has to drop and rise again to make a new request,
  // because the controller reacts to the rising edge.
  pc::SetIrqLine(5, false);
  pc::SetIrqLine(5, true);
  (void)pc::PortIn(0x3FF);
  (void)KeyWaiting();
  (void)Ticks();
  EXPECT_EQ(gLog.calls, 1) << "held back while interrupts are disabled";
  // Enabling interrupts is itself an entry point: the held request is delivered here, with no port
  // access or BIOS call after it.
  pc::EnableInterrupts();
  EXPECT_EQ(gLog.calls, 2);
}

TEST_F(MachineTest, EveryKindOfEntryPointDeliversAPendingInterrupt) {
  SimPc sim;
  pc::SetIntVec(0x0D, CountingHandler);
  pc::PortOut(pc::kPic1Data, pc::PortIn(pc::kPic1Data) & ~0x20);
  // Lowers the line first so that each call makes a fresh rising edge, even though the previous
  // call left the line high.
  auto raise = [] {
    pc::SetIrqLine(5, false);
    pc::SetIrqLine(5, true);
  };
  raise();
  (void)KeyWaiting();
  EXPECT_EQ(gLog.calls, 1) << "keyboard check";
  raise();
  (void)Ticks();
  EXPECT_EQ(gLog.calls, 2) << "tick read";
  raise();
  pc::PortOut(0x3FF, 0);
  EXPECT_EQ(gLog.calls, 3) << "port write";
  raise();
  Regs r;
  r.ax = 0x2C00;
  pc::Intr(0x21, r);
  EXPECT_EQ(gLog.calls, 4) << "DOS call";
  raise();
  pc::HaltWithOs2Signature();
  EXPECT_EQ(gLog.calls, 5) << "halt";
}

// The accesses a sending program makes for every byte (its UART's control and status
// registers, the tick read, STI) take an interrupt raised just before them, however often they
// came before with nothing due.
TEST_F(MachineTest, TheAccessesOfEveryByteSentTakeAnInterruptRaisedBeforeThem) {
  SimPc sim;
  pc::SetIntVec(0x0D, CountingHandler);
  pc::PortOut(pc::kPic1Data, pc::PortIn(pc::kPic1Data) & ~0x20);
  // Kept so that the writes below put back the same value and leave the modem control lines
  // unchanged.
  const uint8_t mcr = pc::PortIn(0x3FC);
  const std::vector<std::pair<const char*, std::function<void()>>> accesses = {
      {"modem control read", [] { (void)pc::PortIn(0x3FC); }},
      {"modem control write, same lines", [mcr] { pc::PortOut(0x3FC, mcr); }},
      {"line status read", [] { (void)pc::PortIn(0x3FD); }},
      {"tick read", [] { (void)Ticks(); }},
      {"interrupts enabled again", [] {
         pc::DisableInterrupts();
         pc::EnableInterrupts();
       }},
  };
  int expected = 0;
  for (const auto& [name, access] : accesses) {
    for (int quiet = 0; quiet < 150; ++quiet) {  // many entries with nothing due, none idle
      access();
      pc::PortOut(0x3FC, mcr);
    }
    // Checks that the quiet rounds delivered nothing, so the one call counted below can only come
    // from the interrupt raised next.
    ASSERT_EQ(gLog.calls, expected) << name;
    pc::SetIrqLine(5, false);
    pc::SetIrqLine(5, true);
    access();
    EXPECT_EQ(gLog.calls, ++expected) << name;
    EXPECT_FALSE(gLog.interruptsEnabledInside) << name;
  }
  // Raised while the flag is clear: held back over those accesses, taken at STI.
  pc::DisableInterrupts();
  pc::SetIrqLine(5, false);
  pc::SetIrqLine(5, true);
  // Stops before the fifth entry, which enables interrupts itself and would let the request in too
  // early.
  for (size_t i = 0; i < 4; ++i) accesses[i].second();
  EXPECT_EQ(gLog.calls, expected);
  pc::EnableInterrupts();
  EXPECT_EQ(gLog.calls, expected + 1);
}

TEST_F(MachineTest, TickCounterFollowsTheVirtualClock) {
  SimPcOptions options;
  options.start = {1996, 6, 15, 21, 5, 0};
  SimPc sim(options);
  int64_t startSeconds = 21 * 3600 + 5 * 60;
  EXPECT_EQ(Ticks(), ExpectedTicks(startSeconds));
  Delay(10'000'000);
  EXPECT_EQ(Ticks(), ExpectedTicks(startSeconds + 10));
  for (int i = 0; i < 6; ++i) Delay(10'000'000);
  // Both ends are whole ticks with the fraction dropped, so a minute can come out one tick off the
  // true 1092.39; here it is 1383146 - 1382054 = 1092. That is why the check below allows a
  // difference of 1.
  uint32_t minute = ExpectedTicks(startSeconds + 70) - ExpectedTicks(startSeconds + 10);
  EXPECT_EQ(Ticks() - ExpectedTicks(startSeconds + 10), minute);
  EXPECT_NEAR(double(minute), 18.2065 * 60, 1.0);
}

TEST_F(MachineTest, TimerInterruptComesWithEveryTick) {
  SimPc sim;
  gPc = &sim;
  // Replaces the BIOS timer handler without calling it. The tick count must still advance, which
  // shows that it does not depend on the handler behind INT 08h.
  pc::SetIntVec(0x08, CountingHandler);
  uint32_t before = Ticks();
  Delay(1'000'000);
  EXPECT_EQ(uint32_t(gLog.calls), Ticks() - before);
  // One second holds 18.2 ticks, so 18 or 19 of them fall inside it, depending on where in a tick
  // the wait began.
  EXPECT_GE(gLog.calls, 18);
}

TEST_F(MachineTest, TickCounterStartsAgainAtMidnightAndDateMovesOn) {
  SimPcOptions options;
  options.start = {1999, 12, 31, 23, 59, 59};
  SimPc sim(options);
  EXPECT_EQ(pc::PeekB(pc::kBiosSegment, pc::kBiosMidnightFlag), 0);
  // Two seconds from 23:59:59 lead to 00:00:01 of the next day, so the count must be that of one
  // second, 18 ticks, and not a continuation of the old day's.
  Delay(2'000'000);
  EXPECT_EQ(Ticks(), ExpectedTicks(1));
  EXPECT_EQ(pc::PeekB(pc::kBiosSegment, pc::kBiosMidnightFlag), 1);
  Regs r;
  // INT 21h, AH=2Ah returns the year in CX, the month in DH, the day in DL and the weekday in AL,
  // counted from Sunday as 0.
  r.ax = 0x2A00;
  pc::Intr(0x21, r);
  EXPECT_EQ(r.cx, 2000);
  EXPECT_EQ(r.dh(), 1);
  EXPECT_EQ(r.dl(), 1);
  EXPECT_EQ(r.al(), 6) << "2000-01-01 was a Saturday";
}

TEST_F(MachineTest, DosTimeAndDateComeFromTheClock) {
  SimPcOptions options;
  options.start = {1996, 6, 15, 21, 5, 0};
  SimPc sim(options);
  Regs r;
  r.ax = 0x2A00;
  pc::Intr(0x21, r);
  EXPECT_EQ(r.cx, 1996);
  EXPECT_EQ(r.dh(), 6);
  EXPECT_EQ(r.dl(), 15);
  EXPECT_EQ(r.al(), 6) << "Saturday";

  Delay(1'500'000);
  // The registers still hold the previous call's results, so they are cleared before the next one.
  r = Regs{};
  r.ax = 0x2C00;
  pc::Intr(0x21, r);
  EXPECT_EQ(r.ch(), 21);
  EXPECT_EQ(r.cl(), 5);
  EXPECT_EQ(r.dh(), 1);
  // DL holds hundredths of a second: 1.5 seconds after 21:05:00 gives DH 1 and DL 50.
  EXPECT_EQ(r.dl(), 50);
}

TEST_F(MachineTest, SetDateNeverChangesTheClock) {
  SimPc sim;
  Regs r;
  r.ax = 0x2B00;
  r.cx = 2001;
  // Month 1 in the high byte and day 1 in the low byte. This is a valid date, so the 0xFF below is
  // a refusal to set the clock and not a complaint about the value.
  r.dx = 0x0101;
  pc::Intr(0x21, r);
  EXPECT_EQ(r.al(), 0xFF);
  r = Regs{};
  r.ax = 0x2A00;
  pc::Intr(0x21, r);
  EXPECT_EQ(r.cx, 1996);
}

TEST_F(MachineTest, BiosDataAreaAndVideoMemoryAtStart) {
  struct Case {
    bool mono;
    uint8_t equipmentBits, mode;
    uint16_t segment;
  };
  // Bits 4 and 5 of the equipment byte name the first display: 0x20 for 80-column colour, 0x30 for
  // monochrome. The video mode and the segment of the screen memory have to agree with them.
  for (Case c : {Case{false, 0x20, 3, 0xB800}, Case{true, 0x30, 7, 0xB000}}) {
    SimPcOptions options;
    options.monochrome = c.mono;
    SimPc sim(options);
    EXPECT_EQ(pc::PeekB(pc::kBiosSegment, pc::kBiosEquipment) & 0x30, c.equipmentBits);
    EXPECT_EQ(pc::PeekB(pc::kBiosSegment, pc::kBiosVideoMode), c.mode);
    EXPECT_EQ(pc::PeekB(pc::kBiosSegment, pc::kBiosModeControl), 0x29);
    EXPECT_EQ(pc::PeekB(pc::kBiosSegment, pc::kBiosCursorShape + 1), 6);
    EXPECT_EQ(pc::PeekB(pc::kBiosSegment, pc::kBiosCursorShape), 7);
    // 0x0720 is a space in attribute 7. A screen takes 80 * 25 * 2 = 4000 bytes, so 3998 is its
    // last cell.
    for (uint16_t offset : {0, 2, 3998}) EXPECT_EQ(pc::PeekW(c.segment, offset), 0x0720);
    EXPECT_EQ(sim.RowText(25), std::string(80, ' '));
    Regs r;
    r.ax = 0x0F00;
    pc::Intr(0x10, r);
    EXPECT_EQ(r.al(), c.mode);
    EXPECT_EQ(r.ah(), 80);
    EXPECT_EQ(r.bh(), 0);
  }
}

TEST_F(MachineTest, UnassignedPortsReadFFAndThePortLogRecords) {
  SimPc sim;
  pc::SetPortLogging(true);
  EXPECT_EQ(pc::PortIn(0x300), 0xFF);
  pc::PortOut(0x300, 0x12);
  pc::PortOut(pc::kPic1Data, 0xB8);
  (void)pc::PortIn(pc::kPic1Data);
  // Each entry is whether it was a write, the port and the value. Port 0x21 is the interrupt mask,
  // which reads back as written.
  std::vector<pc::PortAccess> expected = {
      {false, 0x300, 0xFF}, {true, 0x300, 0x12}, {true, 0x21, 0xB8}, {false, 0x21, 0xB8}};
  EXPECT_EQ(pc::PortLog(), expected);
  pc::ClearPortLog();
  EXPECT_TRUE(pc::PortLog().empty());
}

TEST_F(MachineTest, KeyboardBufferHoldsFifteenAndLosesNothing) {
  SimPc sim;
  std::string typed = "abcdefghijklmnopqrst";  // 20 keys at once
  sim.host().TextAt(0, typed);
  Delay(100'000);
  uint16_t head = pc::PeekW(pc::kBiosSegment, 0x1A), tail = pc::PeekW(pc::kBiosSegment, 0x1C);
  // The buffer is a ring of 16 two-byte slots, one of which stays empty so that full and empty
  // differ. Adding 32 covers a tail that has wrapped below the head: a difference of -2 becomes 30
  // bytes, or 15 keys.
  EXPECT_EQ(((tail - head + 32) % 32) / 2, 15);
  uint16_t key = 0;
  ASSERT_TRUE(KeyWaiting(&key));
  EXPECT_EQ(key & 0xFF, 'a');
  EXPECT_EQ(key >> 8, 0x1E) << "the scan code of A";
  ASSERT_TRUE(KeyWaiting(&key));
  EXPECT_EQ(key & 0xFF, 'a') << "a check takes nothing";
  // Draining must also yield the five keys that did not fit at first; they have to move in, in
  // order, as reads make room.
  std::string got;
  while (KeyWaiting()) got.push_back(char(ReadKey() & 0xFF));
  EXPECT_EQ(got, typed);
}

TEST_F(MachineTest, ReadKeyWaitsForTheKeyAndGivesExtendedKeysAsScanCodes) {
  SimPc sim;
  sim.host().ExtendedKeyAt(5000, 0x44);  // F10
  EXPECT_FALSE(KeyWaiting());
  // An extended key has no character, so the low byte is 0 and the scan code stands in the high
  // byte. The host's schedule is in milliseconds: 5000 there is 5'000'000 microseconds below.
  EXPECT_EQ(ReadKey(), 0x4400);
  EXPECT_EQ(sim.ElapsedMicros(), 5'000'000);
}

uint8_t DosSeconds() {
  Regs r;
  r.ax = 0x2C00;
  pc::Intr(0x21, r);
  return r.dh();
}

// An idle poll sleeps until the next moment the program could see something change: input, or
// the clock as far as it reads it. Nothing else wakes it.
TEST_F(MachineTest, PollingIdlesUntilTheProgramCouldSeeAChangeAndAKeyArrivesAtOnce) {
  struct Case {
    const char* name;
    std::function<void()> poll;
    int64_t firstWaitEnds;  // virtual microseconds from the start (21:05:00.000)
  };
  int64_t startOfDay = (21 * 3600 + 5 * 60) * pc::kMicrosPerSecond;
  // The start lies well inside a tick: 75900 seconds is 1381871 ticks and 64144 of 65536 timer
  // clocks. The next tick is therefore only 1392 clocks, about 1.17 milliseconds, away.
  int64_t nextTick = pc::TickStartMicros(pc::TicksAt(startOfDay) + 1) - startOfDay;
  const Case cases[] = {
      {"the tick count", [] { (void)KeyWaiting(); (void)Ticks(); }, nextTick},
      {"the DOS time", [] { (void)KeyWaiting(); (void)DosSeconds(); }, 1'000'000},
      {"only the keyboard", [] { (void)KeyWaiting(); }, 5'000'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimPcOptions options;
    options.start = {1996, 6, 15, 21, 5, 0};
    SimPc sim(options);
    sim.host().TextAt(5000, "x");
    for (int i = 0; i < 4; ++i) c.poll();
    EXPECT_EQ(sim.ElapsedMicros(), 0) << "a few polls go by without a wait";
    while (sim.host().Waits() == 0) c.poll();
    // The first wait must end at the earliest change this poll could see. A poll that reads no
    // clock sleeps right through to the key.
    EXPECT_EQ(sim.ElapsedMicros(), c.firstWaitEnds);
    while (!KeyWaiting()) c.poll();
    EXPECT_EQ(sim.ElapsedMicros(), 5'000'000) << "the wait ends when the key comes";
  }
}

TEST_F(MachineTest, IdlePollsOfTheDosClockWakeOnceASecond) {
  SimPc sim;
  sim.host().TextAt(10'000, "x");
  while (!KeyWaiting()) (void)DosSeconds();
  EXPECT_EQ(sim.ElapsedMicros(), 10'000'000);
  // Ten second boundaries lie between the start and the key; one more wait is allowed for.
  EXPECT_LE(sim.host().Waits(), 11);
}

TEST_F(MachineTest, TheUserTimerHookRunsAtEveryTickAndKeepsTheMachineAwakeForIt) {
  SimPc sim;
  gPc = &sim;
  pc::SetIntVec(0x1C, [] { ++gLog.calls; });  // the BIOS's timer handler ends the interrupt
  sim.host().TextAt(1000, "x");
  uint32_t before = Ticks();
  // This poll reads no clock, so on its own it could sleep until the key. The hook must still be
  // called at each tick on the way there.
  while (!KeyWaiting()) {
  }
  EXPECT_EQ(sim.ElapsedMicros(), 1'000'000);
  EXPECT_EQ(uint32_t(gLog.calls), Ticks() - before);
  EXPECT_GE(gLog.calls, 18);
}

// Three idle minutes cost the program few polls: the machine waits for the host at each change
// of the tick count the program reads, and only after a few dozen polls that saw nothing change.
// A machine that kept the program spinning, or woke it with nothing new, would cost more of both.
TEST_F(MachineTest, ThreeIdleMinutesTakeAWaitForEachTickAndFewPolls) {
  SimPc sim;
  uint32_t first = Ticks();
  // 180 * 1193180 is 214772400, which still fits an int, and gives 3277 ticks.
  uint32_t threeMinutes = uint32_t(180 * 1193180 / 65536);
  constexpr int64_t kPollsPerTickAtMost = 100;
  int64_t polls = 0;
  while (Ticks() - first < threeMinutes) {
    ASSERT_FALSE(KeyWaiting());
    // Also keeps the loop from running forever if the clock stops advancing: the limit is 3278 *
    // 100 = 327800 polls.
    ASSERT_LT(++polls, int64_t{threeMinutes + 1} * kPollsPerTickAtMost) << "polls without a wait";
  }
  // 3277 full ticks last 179.99 seconds, but the first one may already be partly over, which takes
  // off up to 55 milliseconds. The bounds leave room for that.
  EXPECT_GE(sim.ElapsedMicros(), 179'800'000);
  EXPECT_LE(sim.ElapsedMicros(), 180'100'000);
  EXPECT_LE(sim.host().Waits(), int(threeMinutes) + 1);
}

TEST_F(MachineTest, DelayWaitsItsTimeWhileInterruptsKeepComing) {
  SimPc sim;
  gPc = &sim;
  pc::SetIntVec(0x08, CountingHandler);
  Delay(250'000);
  EXPECT_EQ(sim.ElapsedMicros(), 250'000);
  // 250 milliseconds hold 4.55 ticks, so four or five interrupts arrive. The time spent in their
  // handlers must not lengthen the wait.
  EXPECT_GE(gLog.calls, 4);
  EXPECT_LE(gLog.calls, 5);
}

TEST_F(MachineTest, VideoBiosCursorPositionAndShape) {
  SimPc sim;
  Regs r;
  r.ax = 0x0200;
  r.dx = 0x0509;  // row 5, column 9 (0-based)
  pc::Intr(0x10, r);
  // The BIOS keeps the column in the low byte and the row in the high byte, both from 0, while the
  // SimPc helpers count from 1.
  EXPECT_EQ(pc::PeekB(pc::kBiosSegment, pc::kBiosCursorPos), 9);
  EXPECT_EQ(pc::PeekB(pc::kBiosSegment, pc::kBiosCursorPos + 1), 5);
  EXPECT_EQ(sim.CursorColumn(), 10);
  EXPECT_EQ(sim.CursorRow(), 6);

  r = Regs{};
  r.ax = 0x0300;
  pc::Intr(0x10, r);
  EXPECT_EQ(r.dx, 0x0509);
  EXPECT_EQ(r.cx, 0x0607);

  r = Regs{};
  r.ax = 0x0100;
  // Bit 5 of the start line, in CH, switches the cursor off.
  r.cx = 0x2000;  // hidden
  pc::Intr(0x10, r);
  EXPECT_EQ(pc::PeekB(pc::kBiosSegment, pc::kBiosCursorShape + 1), 0x20);
  EXPECT_EQ(pc::PeekB(pc::kBiosSegment, pc::kBiosCursorShape), 0x00);
  r = Regs{};
  r.ax = 0x0300;
  pc::Intr(0x10, r);
  EXPECT_EQ(r.cx, 0x2000);
}

TEST_F(MachineTest, TeletypeWritesAtTheCursorAndScrollsAtTheBottom) {
  SimPc sim;
  auto tty = [](const std::string& s) {
    for (char c : s) {
      Regs r;
      // The cast to uint8_t matters for characters from 0x80 up: a negative char would be
      // sign-extended and overwrite the function number in AH.
      r.ax = uint16_t(0x0E00 | uint8_t(c));
      pc::Intr(0x10, r);
    }
  };
  pc::PokeB(0xB800, 1, 0x1E);  // the cell keeps its attribute
  // Writes "Hi", moves to the start of row 2 and writes X, which puts the cursor in column 2. The
  // backspace only moves it back to column 1; X stays.
  tty("Hi\r\nX\b");
  EXPECT_EQ(sim.RowText(1).substr(0, 3), "Hi ");
  EXPECT_EQ(sim.AttrAt(1, 1), 0x1E);
  EXPECT_EQ(sim.CharAt(1, 2), 'X');
  EXPECT_EQ(sim.CursorColumn(), 1);
  EXPECT_EQ(sim.CursorRow(), 2);
  // From row 2, 23 line feeds reach row 25 and the 24th scrolls, so the X of row 2 ends up in row
  // 1.
  for (int i = 0; i < 24; ++i) tty("\n");
  EXPECT_EQ(sim.CursorRow(), 25);
  EXPECT_EQ(sim.CharAt(1, 1), 'X') << "one row scrolled off";
}

TEST_F(MachineTest, RetraceStatusToggles) {
  SimPc sim;
  // Counted across both loops, so a status bit that stays stuck either way fails the test instead
  // of hanging it.
  int reads = 0;
  while (!(pc::PortIn(pc::kCgaStatus) & 0x08)) ASSERT_LT(++reads, 3);
  while (pc::PortIn(pc::kCgaStatus) & 0x08) ASSERT_LT(++reads, 5);
  pc::PortOut(pc::kCgaModeControl, 0x25);
  EXPECT_EQ(pc::PeekB(pc::kBiosSegment, pc::kBiosModeControl), 0x29) << "the BIOS's copy stays";
}

TEST_F(MachineTest, SpeakerSoundsWhileBothGateBitsAreSet) {
  SimPc sim;
  // 0xB6 selects timer channel 2 as a square wave loaded low byte first, so the two data writes
  // must stay in this order. The pitch is 1193180 / divisor: 2712 gives 439.96, reported as 440.
  auto tone = [](uint16_t divisor) {
    pc::PortOut(pc::kPitControl, 0xB6);
    pc::PortOut(pc::kPitChannel2, divisor & 0xFF);
    pc::PortOut(pc::kPitChannel2, divisor >> 8);
  };
  tone(1193);  // 1000 Hz
  // Time passes between setting the divisor and opening the gate, so the start expected below,
  // 10'000, shows that a tone begins with the gate.
  Delay(10'000);
  uint8_t gate = pc::PortIn(pc::kSpeakerGate);
  pc::PortOut(pc::kSpeakerGate, gate | 0x01);  // timer gate only: silent
  EXPECT_TRUE(sim.Tones().empty());
  pc::PortOut(pc::kSpeakerGate, gate | 0x03);
  Delay(100'000);
  // A new divisor while the gate is open ends the first tone at 110'000 and starts a second, which
  // runs until the gate closes 50'000 later.
  tone(2712);  // 440 Hz while sounding
  Delay(50'000);
  pc::PortOut(pc::kSpeakerGate, gate & 0xFC);
  ASSERT_EQ(sim.Tones().size(), 2u);
  EXPECT_EQ(sim.Tones()[0].hz, 1000u);
  EXPECT_EQ(sim.Tones()[0].startMicros, 10'000);
  EXPECT_EQ(sim.Tones()[0].endMicros, 110'000);
  EXPECT_EQ(sim.Tones()[1].hz, 440u);
  EXPECT_EQ(sim.Tones()[1].endMicros, 160'000);
}

// A host that counts what the machine shows.
class PresentingHost : public pc::sim::SimHost {
 public:
  void Present(const pc::ScreenView& view, bool force) override {
    (force ? forced : unforced)++;
    firstCell = view.cells[0];
    cursorColumn = view.cursorColumn;
  }
  void Shutdown(const pc::ScreenView& view) override {
    ++shutdowns;
    firstCell = view.cells[0];
  }
  int forced = 0, unforced = 0, shutdowns = 0;
  uint8_t firstCell = 0;
  // Starts at a value no real column has, so a screen that was not presented can be told from one
  // with the cursor in column 0.
  int cursorColumn = -1;
};

TEST_F(MachineTest, ScreenIsPresentedWhenChangedBeforeWaitsAndAtTheEnd) {
  PresentingHost host;
  pc::MachineSetup setup;
  setup.drives.push_back({'C', "/"});
  pc::InstallMachine(host, std::move(setup));
  (void)pc::PortIn(0x300);
  int unforced = host.unforced;
  EXPECT_EQ(unforced, 1) << "the first screen";
  // Writing to video memory shows nothing by itself; the change is noticed at the next entry point
  // or wait.
  pc::PokeB(0xB800, 0, 'A');
  (void)pc::PortIn(0x300);
  EXPECT_EQ(host.unforced, unforced) << "too soon after the last one";
  Delay(1'000);
  EXPECT_EQ(host.forced, 1) << "before the wait";
  EXPECT_EQ(host.firstCell, 'A');
  Delay(1'000);
  EXPECT_EQ(host.forced, 1) << "nothing new to show";
  // Lets enough time pass since the last presentation for an ordinary entry point to show the
  // screen again.
  Delay(30'000);
  pc::PokeB(0xB800, 0, 'B');
  (void)pc::PortIn(0x300);
  EXPECT_EQ(host.unforced, unforced + 1);
  EXPECT_EQ(host.firstCell, 'B');
  Regs r;
  r.ax = 0x0200;
  r.dx = 0x0003;
  pc::Intr(0x10, r);
  Delay(1'000);
  EXPECT_EQ(host.cursorColumn, 3) << "a cursor move is a change too";
  // No entry point follows this write, so only the final view handed to Shutdown can contain the
  // C.
  pc::PokeB(0xB800, 0, 'C');
  pc::RemoveMachine();
  EXPECT_EQ(host.shutdowns, 1);
  EXPECT_EQ(host.firstCell, 'C');
}

// A string store of words: low byte first, the offset wrapping inside the segment, and a
// store into video memory shown like any other write to it.
TEST_F(MachineTest, FillStoresWordsWithinTheSegment) {
  PresentingHost host;
  pc::MachineSetup setup;
  setup.drives.push_back({'C', "/"});
  pc::InstallMachine(host, std::move(setup));
  pc::FillW(0x2000, 0xFFFC, 0x1234, 3);
  EXPECT_EQ(pc::PeekW(0x2000, 0xFFFC), 0x1234);
  EXPECT_EQ(pc::PeekW(0x2000, 0xFFFE), 0x1234);
  EXPECT_EQ(pc::PeekW(0x2000, 0x0000), 0x1234) << "wraps to the segment's start";
  EXPECT_EQ(pc::PeekB(0x3000, 0x0000), 0) << "not past the segment";
  // A count of 0 must store nothing, not wrap round to a full segment.
  pc::FillW(0x2000, 0x0010, 0xABCD, 0);
  EXPECT_EQ(pc::PeekW(0x2000, 0x0010), 0);
  // Any presentation still due happens in this wait, so the one counted after the fill comes from
  // the fill alone.
  Delay(30'000);
  int forced = host.forced;
  pc::FillW(0xB800, 0, 0x0741, 80);
  EXPECT_EQ(pc::PeekW(0xB800, 158), 0x0741);
  Delay(1'000);
  EXPECT_EQ(host.forced, forced + 1) << "the screen changed";
  EXPECT_EQ(host.firstCell, 'A');
  pc::RemoveMachine();
}

// A string move of words from the program's memory: the same rules as the store, each word
// its own value, across a page of the machine's memory and into video memory.
TEST_F(MachineTest, MoveStoresEachWordWithinTheSegment) {
  PresentingHost host;
  pc::MachineSetup setup;
  setup.drives.push_back({'C', "/"});
  pc::InstallMachine(host, std::move(setup));
  const uint16_t words[] = {0x1111, 0x2222, 0x3333, 0x4444};
  pc::MoveW(0x2000, 0xFFFC, words, 3);
  EXPECT_EQ(pc::PeekW(0x2000, 0xFFFC), 0x1111);
  EXPECT_EQ(pc::PeekW(0x2000, 0xFFFE), 0x2222);
  EXPECT_EQ(pc::PeekW(0x2000, 0x0000), 0x3333) << "wraps to the segment's start";
  EXPECT_EQ(pc::PeekB(0x3000, 0x0000), 0) << "not past the segment";
  pc::MoveW(0x1000, 0x0FFD, words, 4);  // linear 0x10FFD-0x11004: two pages, an odd start
  EXPECT_EQ(pc::PeekW(0x1000, 0x0FFD), 0x1111);
  // This word straddles the page boundary: its low byte is at linear 0x10FFF and its high byte at
  // 0x11000.
  EXPECT_EQ(pc::PeekW(0x1000, 0x0FFF), 0x2222);
  EXPECT_EQ(pc::PeekW(0x1000, 0x1003), 0x4444);
  Delay(30'000);
  int forced = host.forced;
  const uint16_t cells[] = {0x0748, 0x0769};  // "Hi" in light grey
  pc::MoveW(0xB800, 0, cells, 2);
  EXPECT_EQ(pc::PeekB(0xB800, 2), 'i');
  Delay(1'000);
  EXPECT_EQ(host.forced, forced + 1) << "the screen changed";
  EXPECT_EQ(host.firstCell, 'H');
  pc::RemoveMachine();
}

// A string move within a segment: a row moved up over the one above it, as a scroll does; a
// forward move onto itself from just below repeats its first word, as REP MOVSW does; a move
// that wraps the segment; and a move on the screen is shown.
TEST_F(MachineTest, CopyWithinASegmentMovesForwardAsAStringMoveDoes) {
  PresentingHost host;
  pc::MachineSetup setup;
  setup.drives.push_back({'C', "/"});
  pc::InstallMachine(host, std::move(setup));
  const uint16_t words[] = {0x1111, 0x2222, 0x3333, 0x4444};
  pc::MoveW(0x2000, 0x0104, words, 4);
  pc::CopyW(0x2000, 0x0104, 0x0100, 4);  // two words down, overlapping
  EXPECT_EQ(pc::PeekW(0x2000, 0x0100), 0x1111);
  EXPECT_EQ(pc::PeekW(0x2000, 0x0106), 0x4444);
  EXPECT_EQ(pc::PeekW(0x2000, 0x010A), 0x4444) << "the last source word stays";
  pc::MoveW(0x2000, 0x0200, words, 4);
  // Each store is read back by the next step: 0x0200 goes to 0x0202, which then goes to 0x0204,
  // and so on. A copy that protected overlapping data would leave 0x1111, 0x2222, 0x3333 instead.
  pc::CopyW(0x2000, 0x0200, 0x0202, 3);  // one word up, overlapping: the first word repeats
  EXPECT_EQ(pc::PeekW(0x2000, 0x0202), 0x1111);
  EXPECT_EQ(pc::PeekW(0x2000, 0x0204), 0x1111);
  EXPECT_EQ(pc::PeekW(0x2000, 0x0206), 0x1111);
  pc::MoveW(0x3000, 0x0000, words, 2);
  // The second store overwrites offset 0, which is harmless because the first step has already
  // read it.
  pc::CopyW(0x3000, 0x0000, 0xFFFE, 2);  // wraps to the segment's start
  EXPECT_EQ(pc::PeekW(0x3000, 0xFFFE), 0x1111);
  EXPECT_EQ(pc::PeekW(0x3000, 0x0000), 0x2222);
  const uint16_t cells[] = {0x0748, 0x0769};  // "Hi" in light grey
  pc::MoveW(0xB800, 160, cells, 2);
  Delay(30'000);
  int forced = host.forced;
  pc::CopyW(0xB800, 160, 0, 2);
  EXPECT_EQ(pc::PeekB(0xB800, 2), 'i');
  Delay(1'000);
  EXPECT_EQ(host.forced, forced + 1) << "the screen changed";
  EXPECT_EQ(host.firstCell, 'H');
  pc::RemoveMachine();
}

TEST_F(MachineTest, OnlyOneMachineAtATime) {
  SimPc sim;
  pc::sim::SimHost other;
  EXPECT_THROW(pc::InstallMachine(other, pc::MachineSetup{}), std::logic_error);
  EXPECT_TRUE(pc::MachineInstalled());
}

TEST(ClockMath, CalendarRoundTripsAndWeekdays) {
  EXPECT_EQ(pc::DaysFromCivil(1970, 1, 1), 0);
  EXPECT_EQ(pc::DayOfWeek(pc::DaysFromCivil(1996, 6, 15)), 6);
  EXPECT_EQ(pc::DayOfWeek(pc::DaysFromCivil(1969, 12, 28)), 0);
  // Covers days before 1970, the epoch itself, and the leap year 2000: 10957 is its first of
  // January and 11016 its 29 February.
  for (int64_t days : {-1000, 0, 10957, 11016, 20000}) {
    pc::CivilDate d = pc::CivilFromDays(days);
    EXPECT_EQ(pc::DaysFromCivil(d.year, d.month, d.day), days);
  }
  pc::CivilDate leap = pc::CivilFromDays(pc::DaysFromCivil(2000, 2, 29));
  EXPECT_EQ(leap.month, 2);
  EXPECT_EQ(leap.day, 29);
}

}  // namespace

namespace {

// INT 21h, AX=4400h returns a handle's device word in DX. Bit 0x80 marks a character device and
// bit 0x02 the console output; the carry flag reports a failed call, so DX counts only when it is
// clear.
uint16_t DeviceInformation(uint16_t handle, bool* carry = nullptr) {
  pc::Regs r;
  r.ax = 0x4400;
  r.bx = handle;
  pc::Intr(0x21, r);
  if (carry != nullptr) *carry = r.flags & pc::kCarryFlag;
  return r.dx;
}

class HeadlessHost : public pc::sim::SimHost {
 public:
  bool HasLocalScreen() const override { return false; }
};

TEST(DosDeviceInformation, StandardOutputIsTheScreenOnlyWhereThereIsOne) {
  {
    // The inner block ends this machine's life before the next one is installed, since only one
    // may exist at a time.
    tbtest::SimPc sim;
    EXPECT_EQ(DeviceInformation(1) & 0x82, 0x82);
    EXPECT_EQ(DeviceInformation(2) & 0x82, 0x80) << "the host's standard error";
    bool carry = false;
    (void)DeviceInformation(9, &carry);
    EXPECT_TRUE(carry) << "no such handle";
  }
  HeadlessHost host;
  pc::MachineSetup setup;
  setup.drives.push_back({'C', "/"});
  pc::InstallMachine(host, std::move(setup));
  EXPECT_EQ(DeviceInformation(1) & 0x82, 0x80);
  pc::RemoveMachine();
}

}  // namespace

namespace {

TEST(SimulatedHost, WaitingPastTheLimitEndsTheTest) {
  tbtest::SimPcOptions options;
  options.limitMicros = 2'000'000;
  tbtest::SimPc sim(options);
  try {
    // No key is scheduled, so the virtual clock runs on to the limit. The wait must then end in an
    // exception at exactly that time; returning normally is the failure caught below.
    tbtest::RunAsProgram([] { (void)ReadKey(); });
    ADD_FAILURE() << "the wait for a key that never comes should end in a timeout";
  } catch (const pc::sim::SimTimeout& timeout) {
    EXPECT_EQ(timeout.elapsedMicros, 2'000'000);
  }
}

}  // namespace
