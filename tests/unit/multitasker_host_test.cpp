// What the multitasker probes find on each kind of host, and the time-slice releases, which
// block until input or the next moment the program could see the clock change.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/clock_math.h"
#include "platform/core/cpu.h"
#include "platform/core/memory.h"
#include "platform/machine/machine.h"
#include "support/sim_pc.h"

namespace {

using pc::MultitaskerHost;
using pc::Regs;
using tbtest::SimPc;
using tbtest::SimPcOptions;

// Fixes the start at 21:05:00 as well as the host, because ToNextTick and the expected wait times
// are worked out from that moment.
SimPcOptions On(MultitaskerHost host) {
  SimPcOptions options;
  options.multitasker = host;
  options.start = {1996, 6, 15, 21, 5, 0};
  return options;
}

// Calls DOS set date with the letters DESQ in CX and DX, which is no valid date. Plain DOS refuses
// it with AL = 0xFF; under DESQview AL comes back as something else.
uint8_t DesqviewCheck() {
  Regs r;
  r.ax = 0x2B01;
  r.cx = 0x4445;
  r.dx = 0x5351;
  pc::Intr(0x21, r);
  return r.al();
}

// The Windows check on the multiplex interrupt. AL goes in as 0 and stays 0 when nobody answers.
uint8_t WindowsCheck() {
  Regs r;
  r.ax = 0x1600;
  pc::Intr(0x2F, r);
  return r.al();
}

// DOS gives the major version in AL and the minor in AH, which is the order of the pair.
std::pair<int, int> DosVersion() {
  Regs r;
  r.ax = 0x3000;
  pc::Intr(0x21, r);
  return {r.al(), r.ah()};
}

// Virtual microseconds from the start (21:05:00.000) to the next tick.
int64_t ToNextTick() {
  int64_t startOfDay = (21 * 3600 + 5 * 60) * pc::kMicrosPerSecond;
  // Second 75900 falls 0.98 of the way through a tick, so only about 1.17 ms remain until the
  // next.
  return pc::TickStartMicros(pc::TicksAt(startOfDay) + 1) - startOfDay;
}

TEST(MultitaskerPresets, NamesGiveTheirAnswers) {
  struct Case {
    std::string name;
    MultitaskerHost host;
  };
  // The fields are the DESQview flag, the Windows reply, and the major and minor DOS version. OS/2
  // shows itself only by its version, 20.0 or 20.10, and "amiga" answers just like "none".
  const Case cases[] = {
      {"none", {false, 0, 6, 22}},     {"desqview", {true, 0, 6, 22}},
      {"windows", {false, 3, 6, 22}},  {"os2-2.0", {false, 0, 20, 0}},
      {"os2-2.1", {false, 0, 20, 10}}, {"amiga", {false, 0, 6, 22}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MultitaskerHost h = pc::MultitaskerPreset(c.name);
    EXPECT_EQ(h.desqview, c.host.desqview);
    EXPECT_EQ(h.windowsReply, c.host.windowsReply);
    EXPECT_EQ(h.dosMajor, c.host.dosMajor);
    EXPECT_EQ(h.dosMinor, c.host.dosMinor);
  }
}

TEST(MultitaskerProbes, DesqviewAndWindowsTogether) {
  SimPc sim(On({true, 3, 6, 22}));
  EXPECT_NE(DesqviewCheck(), 0xFF);
  EXPECT_EQ(WindowsCheck(), 3);
}

TEST(MultitaskerProbes, NoMultitasker) {
  SimPc sim(On(pc::MultitaskerPreset("none")));
  EXPECT_EQ(DesqviewCheck(), 0xFF);
  EXPECT_EQ(WindowsCheck(), 0x00) << "AL stays as it was";
  EXPECT_EQ(DosVersion(), (std::pair<int, int>{6, 22}));
}

TEST(MultitaskerProbes, WindowsRepliesAsConfigured) {
  // Replies other than a usual version number, such as 0x80 and 0xFF, must also reach the program
  // as they are.
  for (uint8_t reply : {0x03, 0x04, 0x02, 0x80, 0xFF}) {
    SCOPED_TRACE(int(reply));
    SimPc sim(On({false, reply, 6, 22}));
    EXPECT_EQ(WindowsCheck(), reply);
    EXPECT_EQ(DesqviewCheck(), 0xFF);
  }
}

TEST(MultitaskerProbes, DosVersionsAsConfigured) {
  for (auto [major, minor] : {std::pair{20, 0}, {20, 30}, {10, 20}, {7, 10}}) {
    SCOPED_TRACE(testing::Message() << major << "." << minor);
    SimPc sim(On({false, 0, uint8_t(major), uint8_t(minor)}));
    EXPECT_EQ(DosVersion(), (std::pair<int, int>{major, minor}));
  }
}

// Gives up the time slice through INT 2Fh AX=1680h. AL turns 0 where the call is supported and
// otherwise keeps the 0x80 it went in with.
uint8_t ReleaseThroughMultiplex() {
  Regs r;
  r.ax = 0x1680;
  pc::Intr(0x2F, r);
  return r.al();
}

// The value is dropped because the read itself is what counts: it tells the machine that the
// program watches the tick count.
void ReadTicks() {
  (void)pc::PeekW(pc::kBiosSegment, pc::kBiosTickCount);
}

void ReadDosTime() {
  Regs r;
  r.ax = 0x2C00;
  pc::Intr(0x21, r);
}

// A program that counts ticks gets back control at every tick; one that watches the DOS clock
// once a second; one that looks at no clock only for input.
TEST(TimeSliceRelease, WindowsAndOs2ReleaseUntilTheProgramCouldSeeTheClockChange) {
  struct Case {
    const char* clock;
    void (*read)();
    int64_t first, second;  // how long the first and the second release last
  };
  // The first release ends on a tick, so the second lasts a whole one: 65536 / 1193180 s is 54925
  // microseconds.
  const Case cases[] = {
      {"ticks", ReadTicks, ToNextTick(), 54925},
      {"DOS time", ReadDosTime, 1'000'000, 1'000'000},
      {"none", [] {}, 3'000'000, 3'000'000},
  };
  for (const char* name : {"windows", "os2-2.0", "os2-2.1"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << name << ", " << c.clock);
      SimPc sim(On(pc::MultitaskerPreset(name)));
      // Nothing reads the first key, yet the second release of the "none" case lasts until the key
      // at 6 s. Only new input ends a release, not a key already waiting.
      sim.host().KeyAt(3000, {'k', 0x25});
      sim.host().KeyAt(6000, {'k', 0x25});
      c.read();
      EXPECT_EQ(ReleaseThroughMultiplex(), 0x00);
      EXPECT_EQ(sim.ElapsedMicros(), c.first);
      int64_t before = sim.ElapsedMicros();
      c.read();
      EXPECT_EQ(ReleaseThroughMultiplex(), 0x00);
      // Tick boundaries do not fall on whole microseconds, so a tick's measured length may differ
      // by one.
      EXPECT_NEAR(double(sim.ElapsedMicros() - before), double(c.second), 1.0);
    }
  }
}

TEST(TimeSliceRelease, ElsewhereTheMultiplexCallIsNotThere) {
  for (const char* name : {"none", "desqview"}) {
    SCOPED_TRACE(name);
    SimPc sim(On(pc::MultitaskerPreset(name)));
    EXPECT_EQ(ReleaseThroughMultiplex(), 0x80);
    // An unsupported call returns at once, so no virtual time passes.
    EXPECT_EQ(sim.ElapsedMicros(), 0);
  }
}

TEST(TimeSliceRelease, AKeyEndsTheReleaseAtOnce) {
  SimPc sim(On(pc::MultitaskerPreset("windows")));
  ReadTicks();
  ReleaseThroughMultiplex();  // now at a tick: the next one is 55 ms away
  // The first release ends about 1.17 ms after the start, so the key is due at 1 + 20 = 21 ms,
  // well before the next tick at about 56 ms.
  int64_t keyMs = sim.ElapsedMicros() / 1000 + 20;
  sim.host().KeyAt(keyMs, {'k', 0x25});
  ReadTicks();
  EXPECT_EQ(ReleaseThroughMultiplex(), 0x00);
  EXPECT_EQ(sim.ElapsedMicros(), keyMs * 1000);
}

TEST(TimeSliceRelease, CallerBytesEndTheReleaseAtOnce) {
  SimPcOptions options = On(pc::MultitaskerPreset("os2-2.0"));
  // Gives the PC a serial line, so that bytes from a caller can arrive as input.
  options.linePort = 2;
  SimPc sim(options);
  ReadTicks();
  ReleaseThroughMultiplex();
  // As with the key, the byte is due about 20 ms into a tick, so a release that ignored the line
  // would end late, at the tick.
  int64_t byteMs = sim.ElapsedMicros() / 1000 + 20;
  sim.line().BytesAt(byteMs, "x");
  ReadTicks();
  EXPECT_EQ(ReleaseThroughMultiplex(), 0x00);
  EXPECT_EQ(sim.ElapsedMicros(), byteMs * 1000);
}

TEST(TimeSliceRelease, DesqviewReleasesThroughItsInterrupt) {
  SimPc sim(On(pc::MultitaskerPreset("desqview")));
  for (uint16_t ax : {0x101A, 0x1025}) {
    Regs r;
    r.ax = ax;
    pc::Intr(0x15, r);
    EXPECT_EQ(r.ax, ax);
  }
  EXPECT_EQ(sim.ElapsedMicros(), 0) << "the stack switches take no time";
  // Makes the tick count the clock the program watches, so that the release below ends at the next
  // tick.
  ReadTicks();
  Regs r;
  r.ax = 0x1000;
  pc::Intr(0x15, r);
  EXPECT_EQ(sim.ElapsedMicros(), ToNextTick());
}

TEST(TimeSliceRelease, DesqviewCallElsewhereDoesNothing) {
  SimPc sim(On(pc::MultitaskerPreset("windows")));
  Regs r;
  r.ax = 0x1000;
  pc::Intr(0x15, r);
  // AX comes back as it went in and the clock stands still, as for a call nobody handles.
  EXPECT_EQ(r.ax, 0x1000);
  EXPECT_EQ(sim.ElapsedMicros(), 0);
}

TEST(TimeSliceRelease, HaltWaitsForTheNextTickOnEveryHost) {
  for (const char* name : {"os2-2.1", "none"}) {
    SCOPED_TRACE(name);
    SimPc sim(On(pc::MultitaskerPreset(name)));
    ReadTicks();
    // Unlike the multiplex call, the halt needs no multitasker: it waits for the next tick on
    // "none" as well.
    pc::HaltWithOs2Signature();
    EXPECT_EQ(sim.ElapsedMicros(), ToNextTick());
  }
}

}  // namespace
