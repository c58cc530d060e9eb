// CPU used by the door while it waits in GetKey with nothing typed, on the real host without a
// local console, with and without a multitasker to give time slices to. The wait ends by the
// time-limit exit about ten seconds in. Printed as CPU time over wall time, and as a ratio to a
// spinning loop measured in the same run; the program fails when the door uses more than 1% of
// a core.
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/cpu_meter.h"
#include "console/console.h"
#include "door/comm/multitasker.h"
#include "door/control/key_input.h"
#include "door/core/caller_time.h"
#include "door/control/status_line.h"
#include "door/core/door_info.h"
#include "platform/host/real_host.h"
#include "platform/machine/machine.h"
#include "platform/core/program.h"
#include "platform/core/program_data.h"

namespace {

using bench::CpuSeconds;
using bench::Usage;
using bench::WallSeconds;

constexpr double kLimit = 0.01;
constexpr int kWaitSeconds = 10;

// The door record of a local logon whose allowance runs out kWaitSeconds from now.
void LocalLogonEndingSoon() {
  door::gDoor = door::DoorInfo{};
  door::gDoor.UserName = "Bench Sysop";
  door::gDoor.FirstName = "Bench";
  door::gDoor.DoorName = "Tollbell";
  door::gDoor.ConfigOk = true;
  door::gDoor.MultitaskerKind = door::MultitaskerProbe();
  door::gDoor.MinutesLeft = 1;
  int32_t start = (door::SecondsOfDay() - (60 - kWaitSeconds) + 86400) % 86400;
  door::gDoor.StartHour = static_cast<uint16_t>(start / 3600);
  door::gDoor.StartMinute = static_cast<uint16_t>(start / 60 % 60);
  door::gDoor.StartSecond = static_cast<uint16_t>(start % 60);
}

Usage MeasureGetKey(const std::string& multitasker, int& exitCode) {
  pc::RealHostOptions options;
  options.console = pc::RealHostOptions::Console::None;
  options.sound = pc::RealHostOptions::Sound::None;
  std::unique_ptr<pc::Host> host = pc::MakeRealHost(options);

  pc::MachineSetup setup;
  setup.commandLine = {"tollbell"};
  setup.drives.push_back(pc::DriveMapping{'C', "."});
  setup.multitasker = pc::MultitaskerPreset(multitasker);
  pc::InstallMachine(*host, std::move(setup));

  pc::ResetProgramData();  // every module as a new run of the program finds it

  Usage u;
  exitCode = pc::RunProgram([&u] {
    con::ConInit();
    con::ConWindow(1, 1, 80, 23);
    LocalLogonEndingSoon();
    double cpu0 = CpuSeconds(), wall0 = WallSeconds();
    struct Stop {
      Usage& u;
      double cpu0, wall0;
      ~Stop() {
        u.cpu = CpuSeconds() - cpu0;
        u.wall = WallSeconds() - wall0;
      }
    } stop{u, cpu0, wall0};
    door::GetKey();  // nothing is typed: only the time-limit exit ends it
  });
  pc::RemoveMachine();
  return u;
}

}  // namespace

int main() {
  Usage spin = bench::SpinBaseline();
  std::printf("spinning loop: cpu %.3f s / wall %.3f s = %.3f of a core\n", spin.cpu, spin.wall,
              spin.Share());
  bool ok = spin.Share() > 0;
  for (const char* multitasker : {"windows", "none"}) {
    int code = -1;
    Usage u = MeasureGetKey(multitasker, code);
    double ratio = u.RatioTo(spin);
    bool within = ratio <= kLimit && u.wall >= kWaitSeconds - 2 && code == 0;
    std::printf(
        "GetKey waiting, multitasker %-7s: cpu %.3f s / wall %.3f s; ratio to spinning %.5f "
        "(limit %.2f), exit code %d %s\n",
        multitasker, u.cpu, u.wall, ratio, kLimit, code, within ? "ok" : "FAIL");
    ok = ok && within;
  }
  return ok ? 0 : 1;
}
