// CPU use of a door that polls for a key in a tight loop: five seconds of "is a key there?"
// plus a tick read each pass, on the real host without a terminal, once with no multitasker
// and once under a multitasker (the loop then also gives up its time slice each pass). A
// one-second spinning loop measured in the same run is the 100% baseline. Fails above 2% of
// one core.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/cpu_meter.h"
#include "console/console.h"
#include "door/comm/multitasker.h"
#include "platform/host/real_host.h"
#include "platform/machine/machine.h"
#include "platform/core/memory.h"
#include "platform/core/program.h"
#include "platform/core/program_data.h"

namespace {

using bench::CpuSeconds;
using bench::WallSeconds;
using Measurement = bench::Usage;

constexpr double kPollSeconds = 5.0;
constexpr double kLimit = 0.02;

Measurement PollForKeys(const std::string& multitasker) {
  pc::RealHostOptions options;
  options.console = pc::RealHostOptions::Console::None;
  options.sound = pc::RealHostOptions::Sound::None;
  std::unique_ptr<pc::Host> host = pc::MakeRealHost(options);

  pc::MachineSetup setup;
  setup.commandLine = {"key_poll_cpu"};
  setup.drives = {pc::DriveMapping{'C', "."}};
  setup.multitasker = pc::MultitaskerPreset(multitasker);
  pc::InstallMachine(*host, std::move(setup));

  Measurement m;
  volatile uint32_t lastTick = 0;
  pc::RunProgram([&] {
    pc::ResetProgramData();  // every module as a new run of the program finds it
    bool release = multitasker != "none" && door::MultitaskerProbe() != 0;
    double cpu0 = CpuSeconds(), wall0 = WallSeconds();
    while (WallSeconds() - wall0 < kPollSeconds) {
      if (con::ConKeyPressed()) con::ConReadKey();
      lastTick = uint32_t(pc::PeekW(pc::kBiosSegment, pc::kBiosTickCount)) |
                 uint32_t(pc::PeekW(pc::kBiosSegment, pc::kBiosTickCount + 2)) << 16;
      if (release) door::ReleaseTimeSlice();
      ++m.passes;
    }
    m.cpu = CpuSeconds() - cpu0;
    m.wall = WallSeconds() - wall0;
  });
  pc::RemoveMachine();
  return m;
}

bool Report(const char* name, const Measurement& m, const Measurement& baseline) {
  double ratio = m.RatioTo(baseline);
  std::printf("%-16s %.2f s wall, %.3f s CPU, %ld polls, CPU/wall %.2f%%, ratio to spin %.4f\n",
              name, m.wall, m.cpu, m.passes, 100 * m.Share(), ratio);
  return m.Share() <= kLimit;
}

}  // namespace

int main() {
  Measurement baseline = bench::SpinBaseline();
  std::printf("%-16s %.2f s wall, %.3f s CPU, CPU/wall %.2f%% (the 100%% baseline)\n",
              "spinning loop", baseline.wall, baseline.cpu, 100 * baseline.Share());
  bool ok = Report("no multitasker", PollForKeys("none"), baseline);
  ok = Report("windows (2Fh)", PollForKeys("windows"), baseline) && ok;
  if (!ok) {
    std::printf("FAIL: a key poll loop used more than %.0f%% of one core\n", 100 * kLimit);
    return 1;
  }
  std::printf("ok: key poll loops stay under %.0f%% of one core\n", 100 * kLimit);
  return 0;
}
