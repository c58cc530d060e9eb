/*
 * Checks that the door finds out which multitasker hosts it and then gives up its time slice in
 * the way that host expects. Each test builds a simulated PC, resets the door's state and only
 * then probes or releases. The probe returns the kind and also leaves it in door::gMultitasker,
 * and a release depends on that stored kind. Releases are judged by the virtual time that passed
 * and, in some tests, by the log of calls the host received.
 */
#include "door/comm/multitasker.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/core/cpu.h"
#include "platform/core/memory.h"
#include "platform/core/port_log.h"
#include "support/fresh_door.h"
#include "support/sim_pc.h"

namespace {

// A tick is 65536 counts of the 1,193,182 Hz timer, about 54925.4 microseconds, rounded up here.
constexpr int64_t kTickMicros = 54926;  // one BIOS tick, 1/18.2 s

struct ProbeCase {
  const char* name;
  pc::MultitaskerHost host;
  // 0 is no multitasker, 1 DESQview, 2 Windows. 3 and 4 come from the DOS version: 20.10 and 20.30
  // give 4, while 20.0, 20.9 and 30.0 give 3.
  uint16_t expected;
};

tbtest::SimPcOptions WithHost(const pc::MultitaskerHost& host) {
  tbtest::SimPcOptions options;
  options.multitasker = host;
  return options;
}

class ProbeTest : public testing::TestWithParam<ProbeCase> {};

// The cases fix the order of the checks: DESQview wins over Windows, and Windows over the DOS
// version. Windows replies of 0, 2, 80h and FFh count as absent, so the version still decides:
// reply 80h with DOS 20.10 gives 4.
TEST_P(ProbeTest, FindsTheKind) {
  tbtest::SimPc pc(WithHost(GetParam().host));
  tbtest::FreshDoor();
  EXPECT_EQ(door::MultitaskerProbe(), GetParam().expected);
  EXPECT_EQ(door::gMultitasker.kind, GetParam().expected);
}

// MultitaskerHost: DESQview present, Windows's reply, DOS major and minor version.
INSTANTIATE_TEST_SUITE_P(Hosts, ProbeTest,
                         testing::Values(ProbeCase{"PlainDos", {false, 0, 6, 22}, 0},
                                         ProbeCase{"Desqview", {true, 0, 6, 22}, 1},
                                         ProbeCase{"DesqviewWithWindows", {true, 3, 6, 22}, 1},
                                         ProbeCase{"Windows03", {false, 0x03, 6, 22}, 2},
                                         ProbeCase{"Windows04", {false, 0x04, 6, 22}, 2},
                                         ProbeCase{"WindowsOverOs2", {false, 0x03, 20, 0}, 2},
                                         ProbeCase{"Windows02IsAbsent", {false, 0x02, 6, 22}, 0},
                                         ProbeCase{"Windows80IsAbsent", {false, 0x80, 6, 22}, 0},
                                         ProbeCase{"WindowsFFIsAbsent", {false, 0xFF, 6, 22}, 0},
                                         ProbeCase{"Windows02ThenOs2", {false, 0x02, 20, 0}, 3},
                                         ProbeCase{"Windows80ThenOs2", {false, 0x80, 20, 10}, 4},
                                         ProbeCase{"Dos2000", {false, 0, 20, 0}, 3},
                                         ProbeCase{"Dos2009", {false, 0, 20, 9}, 3},
                                         ProbeCase{"Dos2010", {false, 0, 20, 10}, 4},
                                         ProbeCase{"Dos2030", {false, 0, 20, 30}, 4},
                                         ProbeCase{"Dos3000", {false, 0, 30, 0}, 3},
                                         ProbeCase{"Dos1020", {false, 0, 10, 20}, 0},
                                         ProbeCase{"Dos0710", {false, 0, 7, 10}, 0}),
                         [](const testing::TestParamInfo<ProbeCase>& info) {
                           // GoogleTest needs these names unique and made of letters, digits and
                           // underscores, so a case name can't hold a space or a dot.
                           return info.param.name;
                         });

TEST(ProbeAgainTest, ForgetsAKindThatIsNoLongerFound) {
  tbtest::SimPc pc;  // plain DOS
  tbtest::FreshDoor();
  // Set after FreshDoor, which would otherwise wipe it, to stand for the result of an earlier
  // probe.
  door::gMultitasker.kind = 2;
  EXPECT_EQ(door::MultitaskerProbe(), 0);
  EXPECT_EQ(door::gMultitasker.kind, 0);
}

struct ReleaseCase {
  const char* name;
  const char* preset;
  uint16_t kind;
  // Compared as a whole, so the order and the number of calls both count.
  std::vector<pc::ServiceCall> calls;  // what one release asks of the host
};

class ReleaseTest : public testing::TestWithParam<ReleaseCase> {};

// Every release routine gives the rest of the slice to the host, which hands control back at
// the next moment the program could see a change: for a program that counts ticks, the next
// timer tick at the latest, so virtual time moves on by no more than one tick.
TEST_P(ReleaseTest, AfterATickReadGivesUpTheSliceUntilTheNextTick) {
  tbtest::SimPc pc(WithHost(pc::MultitaskerPreset(GetParam().preset)));
  tbtest::FreshDoor();
  pc::EnableInterrupts();
  // The release acts on the stored kind, so with a wrong one the checks below would mean nothing.
  ASSERT_EQ(door::MultitaskerProbe(), GetParam().kind);
  pc::SetCallLogging(true);
  // The first round may start partway through a tick and wait less; the later ones start where the
  // previous release ended.
  for (int i = 0; i < 3; ++i) {
    pc::ClearCallLog();
    // Taken before the tick read, so that any time the read itself costs is counted too.
    int64_t before = pc.ElapsedMicros();
    (void)pc::PeekW(pc::kBiosSegment, pc::kBiosTickCount);
    door::ReleaseTimeSlice();
    int64_t waited = pc.ElapsedMicros() - before;
    EXPECT_GT(waited, 0) << i;
    // The extra microsecond leaves room for rounding to whole microseconds.
    EXPECT_LE(waited, kTickMicros + 1) << i;
    EXPECT_EQ(pc::CallLog(), GetParam().calls) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, ReleaseTest,
    testing::Values(
        ReleaseCase{"Desqview", "desqview", 1, {{0x15, 0x101A}, {0x15, 0x1000}, {0x15, 0x1025}}},
        ReleaseCase{"Windows", "windows", 2, {{0x2F, 0x1680}}},
        ReleaseCase{"Os2Box20", "os2-2.0", 3, {{0x2F, 0x1680}}},
        ReleaseCase{"Os2Box21", "os2-2.1", 4, {{pc::kHaltOpcode, 0}}}),
    [](const testing::TestParamInfo<ReleaseCase>& info) { return info.param.name; });

TEST(ReleaseNothingTest, WithoutAMultitaskerNoTimePasses) {
  tbtest::SimPc pc;
  tbtest::FreshDoor();
  EXPECT_EQ(door::MultitaskerProbe(), 0);
  pc::SetCallLogging(true);
  door::ReleaseTimeSlice();
  // Time is virtual, so an exact zero can be expected here, however slow the test machine is.
  EXPECT_EQ(pc.ElapsedMicros(), 0);
  EXPECT_TRUE(pc::CallLog().empty());
}

// Windows would accept a release, but the kind is still 0 after FreshDoor. A release doesn't probe
// on its own account; the caller has to do that first.
TEST(ReleaseNothingTest, BeforeTheProbeNothingHappensEvenUnderWindows) {
  tbtest::SimPc pc(WithHost(pc::MultitaskerPreset("windows")));
  tbtest::FreshDoor();
  door::ReleaseTimeSlice();
  EXPECT_EQ(pc.ElapsedMicros(), 0);
}

TEST(ReleaseOs2Test, TheIdleCallRunsWithInterruptsEnabled) {
  tbtest::SimPc pc(WithHost(pc::MultitaskerPreset("os2-2.1")));
  tbtest::FreshDoor();
  ASSERT_EQ(door::MultitaskerProbe(), 4);
  (void)pc::PeekW(pc::kBiosSegment, pc::kBiosTickCount);
  // A halted CPU wakes only on an interrupt. With interrupts left off the timer could not end the
  // halt, so the release has to turn them on itself, and they stay on afterwards.
  pc::DisableInterrupts();
  door::ReleaseTimeSlice();
  EXPECT_TRUE(pc::InterruptsEnabled());
  EXPECT_GT(pc.ElapsedMicros(), 0);
}

TEST(ReleaseKeyTest, AKeyEndsTheWaitEarly) {
  tbtest::SimPc pc(WithHost(pc::MultitaskerPreset("windows")));
  tbtest::FreshDoor();
  pc::EnableInterrupts();
  ASSERT_EQ(door::MultitaskerProbe(), 2);
  // Wait out the first partial tick so that the next release starts on a tick boundary.
  (void)pc::PeekW(pc::kBiosSegment, pc::kBiosTickCount);
  door::ReleaseTimeSlice();
  int64_t start = pc.ElapsedMicros();
  // TextAt takes milliseconds, the clock gives microseconds. From a start of 54926 the key comes
  // at 54 + 10 = 64 ms, about 9 ms into the wait and well below the half tick of 27463
  // microseconds allowed below.
  pc.host().TextAt(start / 1000 + 10, "k");
  (void)pc::PeekW(pc::kBiosSegment, pc::kBiosTickCount);
  door::ReleaseTimeSlice();
  EXPECT_LT(pc.ElapsedMicros() - start, kTickMicros / 2);
}

}  // namespace
