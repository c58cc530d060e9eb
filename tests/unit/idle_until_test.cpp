// The node driver's idle word: a program that has found no key may say until when nothing it
// shows or acts on changes, and its next idle wait then lasts until that time instead of the
// next change of the DOS seconds; input still ends it at once, and a word given at the wrong
// moment or for a time gone by changes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/core/cpu.h"
#include "platform/core/memory.h"
#include "platform/core/node_driver.h"
#include "platform/machine/machine.h"
#include "support/sim_pc.h"

namespace {

using pc::Regs;
using tbtest::SimPc;
using tbtest::SimPcOptions;

bool KeyWaiting() {
  Regs r;
  r.ax = 0x0100;
  pc::Intr(0x16, r);
  return !(r.flags & pc::kZeroFlag);
}

int SecondOfDay() {
  Regs r;
  r.ax = 0x2C00;
  pc::Intr(0x21, r);
  return r.ch() * 3600 + r.cl() * 60 + r.dh();
}

bool IdleUntil(int secondOfDay) {
  return pc::node::IdleUntil(uint8_t(secondOfDay / 3600), uint8_t(secondOfDay / 60 % 60),
                             uint8_t(secondOfDay % 60));
}

void Release() {
  Regs r;
  r.ax = 0x1680;
  pc::Intr(0x2F, r);
}

SimPcOptions At(int hour, int minute, int second, const char* multitasker) {
  SimPcOptions options;
  options.start = {1996, 6, 15, hour, minute, second};
  options.multitasker = pc::MultitaskerPreset(multitasker);
  return options;
}

// One pass of a key wait as the door makes it: look for a key, read the clock, give the word
// (ahead seconds after the second read; none when 0), then release the time slice or go on
// polling. Returns how long the first wait for the host lasted, in microseconds.
struct WordCase {
  const char* name;
  int ahead;
  std::function<void()> beforeWord;  // between the key poll and the word
  bool taken;
  int64_t firstWait;
};

TEST(IdleUntil, TheNextIdleWaitLastsUntilTheTimeNamedUnlessTheWordCameTooLateOrTooEarly) {
  const WordCase cases[] = {
      {"30 seconds ahead", 30, [] {}, true, 30'000'000},
      {"the current second", 0, [] {}, false, 1'000'000},
      {"thirteen hours ahead, taken as gone by", 13 * 3600, [] {}, false, 1'000'000},
      {"after screen output since the key poll", 30,
       [] { pc::PokeB(0xB800, 0, 'x'); }, false, 1'000'000},
  };
  for (const char* multitasker : {"none", "windows"}) {
    for (const WordCase& c : cases) {
      SCOPED_TRACE(testing::Message() << multitasker << ", " << c.name);
      SimPc sim(At(21, 5, 0, multitasker));
      ASSERT_FALSE(KeyWaiting());
      int now = SecondOfDay();
      c.beforeWord();
      EXPECT_EQ(IdleUntil((now + c.ahead) % 86400), c.taken);
      // The door's loop goes on: release, or poll the keyboard and the clock, until a wait.
      while (sim.host().Waits() == 0) {
        if (std::string(multitasker) == "windows") Release();
        (void)KeyWaiting();
        (void)SecondOfDay();
      }
      EXPECT_EQ(sim.ElapsedMicros(), c.firstWait);
    }
  }
}

TEST(IdleUntil, AKeyEndsTheLongWaitAtOnceAndTheWordDoesNotOutliveIt) {
  SimPc sim(At(21, 5, 0, "windows"));
  sim.host().TextAt(5000, "k");
  ASSERT_FALSE(KeyWaiting());
  ASSERT_TRUE(IdleUntil(SecondOfDay() + 40));
  Release();
  EXPECT_EQ(sim.ElapsedMicros(), 5'000'000);
  ASSERT_TRUE(KeyWaiting());
  // The word went with the key: a program that now watches the seconds is woken by them.
  (void)SecondOfDay();
  Release();
  EXPECT_EQ(sim.ElapsedMicros(), 6'000'000);
}

TEST(IdleUntil, ATimeAfterMidnightIsTheNextDays) {
  SimPc sim(At(23, 59, 50, "windows"));
  ASSERT_FALSE(KeyWaiting());
  (void)SecondOfDay();
  ASSERT_TRUE(IdleUntil(20));  // 00:00:20
  Release();
  EXPECT_EQ(sim.ElapsedMicros(), 30'000'000);
  EXPECT_EQ(SecondOfDay(), 20);
}

TEST(IdleUntil, AProgramThatCountsTicksIsStillWokenAtEachTick) {
  SimPc sim(At(21, 5, 0, "windows"));
  ASSERT_FALSE(KeyWaiting());
  (void)SecondOfDay();
  (void)pc::PeekW(pc::kBiosSegment, pc::kBiosTickCount);
  ASSERT_TRUE(IdleUntil(SecondOfDay() + 30));
  Release();
  EXPECT_LT(sim.ElapsedMicros(), 60'000) << "the next tick, not the time named";
}

TEST(IdleUntil, AWordWithoutAKeyPollBeforeItIsNotTaken) {
  SimPc sim(At(21, 5, 0, "windows"));
  EXPECT_FALSE(IdleUntil(SecondOfDay() + 30));
  EXPECT_FALSE(pc::node::IdleUntil(24, 0, 0)) << "no such time";
}

}  // namespace
