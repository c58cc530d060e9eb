// CPU use of a door that polls for a key in a tight loop: five seconds of "is a key there?"
// plus a tick read each pass, on the real host without a terminal, once with no multitasker
// and once under a multitasker (the loop then also gives up its time slice each pass). A
// one-second spinning loop measured in the same run is the 100% baseline. Fails above 2% of
// one core.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "console/console.h"
#include "door/comm/multitasker.h"
#include "platform/host/real_host.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/program.h"

namespace {

constexpr double kPollSeconds = 5.0;
constexpr double kLimit = 0.02;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double WallSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Measurement {
  double cpu = 0;
  double wall = 0;
  long passes = 0;
  double Share() const { return wall > 0 ? cpu / wall : 0; }
};

Measurement SpinBaseline() {
  Measurement m;
  double cpu0 = CpuSeconds(), wall0 = WallSeconds();
  volatile long sink = 0;
  while (WallSeconds() - wall0 < 1.0) {
    for (int i = 0; i < 1000; ++i) sink = sink + i;
    ++m.passes;
  }
  m.cpu = CpuSeconds() - cpu0;
  m.wall = WallSeconds() - wall0;
  return m;
}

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
    door::gMultitasker = door::MultitaskerState{};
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
  double ratio = baseline.Share() > 0 ? m.Share() / baseline.Share() : 0;
  std::printf("%-16s %.2f s wall, %.3f s CPU, %ld polls, CPU/wall %.2f%%, ratio to spin %.4f\n",
              name, m.wall, m.cpu, m.passes, 100 * m.Share(), ratio);
  return m.Share() <= kLimit;
}

}  // namespace

int main() {
  Measurement baseline = SpinBaseline();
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
