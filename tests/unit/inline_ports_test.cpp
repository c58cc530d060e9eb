// The port bus serves a sending program's commonest UART accesses inline, from the UART's hot
// registers, and everything else through the machine's full entry; with the port log on, every
// access takes the full entry. Random programs of port accesses, tick reads, CLI/STI and delays
// against a scripted line must run exactly alike both ways: the same values read, the same
// interrupts at the same virtual times, the same bytes on the line at the same times, the same
// virtual time at the end. A hot register left stale by a change, or a byte stored in the line's
// send room and not taken in before the line hands its queue over, shows as a difference.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/core/cpu.h"
#include "platform/core/memory.h"
#include "platform/core/port_log.h"
#include "platform/core/program.h"
#include "platform/devices/ports.h"
#include "platform/devices/uart_registers.h"
#include "support/sim_pc.h"

namespace {

using namespace pc::uart;

constexpr uint16_t kCom1 = kComBase[0], kCom2 = kComBase[1];

struct Step {
  enum Kind { In, Out, Tick, Cli, Sti, Delay } kind;
  uint16_t port = 0;
  uint8_t value = 0;
  uint32_t micros = 0;
};

// What a program saw and did; the same program must leave the same trace both ways.
struct Trace {
  std::vector<uint32_t> reads;  // port values and tick counts, in order
  std::vector<std::string> interrupts;
  std::string sent;
  std::vector<int64_t> sentTimes;
  int64_t endMicros = 0;
};

Trace* gTrace = nullptr;
tbtest::SimPc* gSim = nullptr;

// COM1's handler as a serial driver has it: the identification, then the receive FIFO emptied
// (sixteen bytes at most: with the divisor latch open the data register never empties).
void Com1Handler() {
  uint8_t iir = pc::PortIn(kCom1 + kIntIdent);
  std::string text = std::to_string(gSim->ElapsedMicros()) + " iir " + std::to_string(iir);
  for (int n = 0; n < 16 && (pc::PortIn(kCom1 + kLineStatus) & kLsrDataReady); ++n) {
    text += ' ';
    text += std::to_string(pc::PortIn(kCom1 + kData));
  }
  gTrace->interrupts.push_back(text);
  pc::PortOut(0x20, 0x20);
}

// A value a program would write to the register: mostly what a driver writes, now and then
// anything.
uint8_t ValueFor(uint16_t reg, std::mt19937& random) {
  auto pick = [&](std::initializer_list<uint8_t> values) {
    return *(values.begin() + random() % values.size());
  };
  if (random() % 8 == 0) return uint8_t(random());
  switch (reg) {
    case kIntEnable:
      return pick({0x00, 0x01, 0x02, 0x03, 0x08, 0x0F});
    case kFifoControl:
      return pick({0x00, 0x07, 0xC7, 0x87, 0x47});
    case kLineControl:
      return pick({0x03, 0x03, 0x83, 0x1B, 0x07});
    case kModemControl:
      return pick({0x0B, 0x0B, 0x0B, 0x0F, 0x09, 0x03, 0x08, 0x00});
    default:
      return uint8_t(random());
  }
}

std::vector<Step> RandomProgram(uint32_t seed, int length) {
  std::mt19937 random(seed);
  std::vector<Step> program;
  // The registers a sending program uses most come up most.
  const uint16_t reads[] = {kLineStatus, kLineStatus, kLineStatus, kModemStatus, kModemStatus,
                            kModemControl, kData, kIntIdent, kIntEnable, kLineControl, kScratch};
  const uint16_t writes[] = {kData, kData, kData, kData, kModemControl, kModemControl,
                             kIntEnable, kLineControl, kFifoControl, kScratch};
  int sinceTick = 0;
  for (int i = 0; i < length; ++i) {
    Step step{Step::In};
    unsigned roll = random() % 100;
    // A program that polls looks at the clock now and then (for its time-out).
    if (++sinceTick > 16) roll = 80;
    if (roll < 40) {
      step.port = uint16_t(kCom1 + reads[random() % std::size(reads)]);
      // Now and then COM2 (no line, never opened), which takes the inline service from COM1.
      if (random() % 40 == 0) step.port = uint16_t(kCom2 + kLineStatus);
    } else if (roll < 80) {
      step.kind = Step::Out;
      uint16_t reg = writes[random() % std::size(writes)];
      step.port = uint16_t(kCom1 + reg);
      step.value = ValueFor(reg, random);
    } else if (roll < 88) {
      step.kind = Step::Tick;
      sinceTick = 0;
    } else if (roll < 92) {
      step.kind = Step::Cli;
    } else if (roll < 97) {
      step.kind = Step::Sti;
    } else {
      step.kind = Step::Delay;
      step.micros = 50 + random() % 3000;
    }
    program.push_back(step);
  }
  return program;
}

// The line's side, the same for both runs of a seed: bytes arriving and the lines changing.
void ScriptLine(pc::sim::SimLine& line, uint32_t seed, bool offersRoom) {
  std::mt19937 random(seed ^ 0x5EED);
  line.SetOffersRoom(offersRoom);
  for (int i = 0; i < 12; ++i) {
    std::string bytes(1 + random() % 20, '\0');
    for (char& c : bytes) c = char(random());
    line.BytesAt(int64_t(random() % 400), bytes);
  }
  for (int i = 0; i < 3; ++i) {
    line.CtsAt(int64_t(random() % 400), random() % 2 == 0);
    line.CarrierAt(int64_t(random() % 400), random() % 4 != 0);
  }
}

// The host wakes the machine every 10 ms of virtual time (as a host's other news would): a
// program that polls a status it has stopped reading through (data ready, never read) would
// else wait for ever once the line has nothing more to say.
void WakeEvery10Ms(pc::sim::SimHost& host, int64_t ms) {
  host.ActionAt(ms, [&host, ms] { WakeEvery10Ms(host, ms + 10); });
}

Trace RunProgram(const std::vector<Step>& program, uint32_t seed, bool offersRoom, bool portLog) {
  tbtest::SimPcOptions options;
  options.linePort = 1;
  tbtest::SimPc sim(options);
  Trace trace;
  gTrace = &trace;
  gSim = &sim;
  ScriptLine(sim.line(), seed, offersRoom);
  WakeEvery10Ms(sim.host(), 10);
  pc::SetIntVec(0x0C, Com1Handler);
  pc::PortOut(0x21, pc::PortIn(0x21) & ~0x10);  // IRQ 4
  pc::SetPortLogging(portLog);
  for (const Step& step : program) {
    switch (step.kind) {
      case Step::In:
        trace.reads.push_back(pc::PortIn(step.port));
        break;
      case Step::Out:
        pc::PortOut(step.port, step.value);
        break;
      case Step::Tick:
        trace.reads.push_back(pc::PeekW(pc::kBiosSegment, pc::kBiosTickCount));
        break;
      case Step::Cli:
        pc::DisableInterrupts();
        break;
      case Step::Sti:
        pc::EnableInterrupts();
        break;
      case Step::Delay: {
        pc::Regs r;
        r.ax = 0x8600;
        r.cx = uint16_t(step.micros >> 16);
        r.dx = uint16_t(step.micros & 0xFFFF);
        pc::Intr(0x15, r);
        break;
      }
    }
  }
  pc::EnableInterrupts();
  pc::SetPortLogging(false);
  pc::ClearPortLog();
  sim.line().SendQueued();
  trace.sent = sim.line().Sent();
  trace.sentTimes = sim.line().SentTimes();
  trace.endMicros = sim.ElapsedMicros();
  gTrace = nullptr;
  gSim = nullptr;
  return trace;
}

// The first place two traces part, or "" when they are the same.
template <typename T>
std::string FirstDifference(const char* what, const std::vector<T>& a, const std::vector<T>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) return std::string(what) + " #" + std::to_string(i) + " differs";
  }
  if (a.size() != b.size()) {
    return std::string(what) + ": " + std::to_string(a.size()) + " against " +
           std::to_string(b.size());
  }
  return "";
}

std::string Compare(const Trace& inlined, const Trace& logged) {
  std::string d = FirstDifference("read", inlined.reads, logged.reads);
  if (d.empty()) d = FirstDifference("interrupt", inlined.interrupts, logged.interrupts);
  if (d.empty() && inlined.sent != logged.sent) d = "the bytes on the line differ";
  if (d.empty()) d = FirstDifference("byte time", inlined.sentTimes, logged.sentTimes);
  if (d.empty() && inlined.endMicros != logged.endMicros) d = "the virtual time at the end differs";
  return d;
}

TEST(InlinePorts, RandomProgramsRunAlikeWithThePortLogOnAndOff) {
  constexpr int kPrograms = 300, kSteps = 4000;
  size_t reads = 0, interrupts = 0, sent = 0;
  for (uint32_t seed = 1; seed <= kPrograms; ++seed) {
    const bool offersRoom = seed % 2 == 0;  // a line that takes bytes in place, or Transmit
    std::vector<Step> program = RandomProgram(seed, kSteps);
    Trace inlined = RunProgram(program, seed, offersRoom, false);
    Trace logged = RunProgram(program, seed, offersRoom, true);
    std::string difference = Compare(inlined, logged);
    ASSERT_EQ(difference, "") << "program " << seed << (offersRoom ? " (a line with room)" : "");
    reads += inlined.reads.size();
    interrupts += inlined.interrupts.size();
    sent += inlined.sent.size();
  }
  // The programs reach what they are meant to compare: interrupts taken, bytes sent.
  EXPECT_GT(interrupts, size_t(kPrograms)) << reads << " reads";
  EXPECT_GT(sent, size_t(kPrograms) * 100);
}

}  // namespace
