// Process entry: builds the emulated PC from the environment, runs the door on it and exits
// with the door's exit code.
#include <cstdio>

#include "door/startup/door_startup.h"
#include "pager/pager_main.h"
#include "platform/host/host_setup.h"
#include "platform/host/real_host.h"
#include "platform/host/standard_descriptors.h"
#include "platform/machine/machine.h"
#include "platform/core/program.h"

int main(int argc, char** argv) {
  pc::OpenStandardDescriptors();
  pc::SetupResult setup = pc::SetupFromEnvironment(argc, argv);
  pc::RealHostSettings hostSettings = pc::RealHostSettingsFromEnvironment();
  if (!setup.error.empty() || !hostSettings.error.empty()) {
    std::fprintf(stderr, "tollbell: %s\n",
                 (setup.error.empty() ? hostSettings.error : setup.error).c_str());
    return pc::kExitMachineSetup;
  }
  std::unique_ptr<pc::Host> host = pc::MakeRealHost(hostSettings.options);
  pc::InstallMachine(*host, std::move(setup.setup));
  if (door::LocalLogonRequested() && !host->HasLocalScreen()) {
    // The logon would wait for a name typed at a keyboard that is not there.
    pc::RemoveMachine();
    std::fprintf(stderr,
                 "tollbell: local logon needs a console: start it on a terminal, or set "
                 "TOLLBELL_CONSOLE=tty\n");
    return pc::kExitMachineSetup;
  }
  int code = pc::RunProgram(tollbell::PagerMain);
  pc::RemoveMachine();
  return code;
}
