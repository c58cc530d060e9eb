// Process entry: builds the emulated PC from the environment, runs the door on it and exits
// with the door's exit code.
#include <cstdio>
#include <string>

#include "door/startup/door_startup.h"
#include "pager/pager_main.h"
#include "platform/host/host_setup.h"
#include "platform/host/real_host.h"
#include "platform/host/standard_descriptors.h"
#include "platform/machine/machine.h"
#include "platform/core/program.h"

namespace {

int SetupFailed(const std::string& error) {
  std::fprintf(stderr, "tollbell: %s\n", error.c_str());
  return pc::kExitMachineSetup;
}

}  // namespace

int main(int argc, char** argv) {
  pc::OpenStandardDescriptors();
  pc::RealHostSettings hostSettings = pc::RealHostSettingsFromEnvironment();
  if (!hostSettings.error.empty()) return SetupFailed(hostSettings.error);
  std::string hostError;
  std::unique_ptr<pc::Host> host;
  // A console socket is there before a line waits for its caller, so a viewer can attach early;
  // a directory of sockets is checked before then too.
  if (hostSettings.options.console == pc::RealHostOptions::Console::Socket ||
      hostSettings.options.console == pc::RealHostOptions::Console::SocketDir) {
    host = pc::MakeRealHost(hostSettings.options, hostError);
    if (!host) return SetupFailed(hostError);
  }
  pc::SetupResult setup = pc::SetupFromEnvironment(argc, argv);
  if (!setup.error.empty()) return SetupFailed(setup.error);
  if (!host) {
    host = pc::MakeRealHost(hostSettings.options, hostError);
    if (!host) return SetupFailed(hostError);
  }
  pc::InstallMachine(*host, std::move(setup.setup));
  if (door::LocalLogonRequested() && !host->HasKeyboard()) {
    // The logon would wait for a name typed at a keyboard that is not there.
    pc::RemoveMachine();
    return SetupFailed("local logon needs a console: start it on a terminal, or set "
                       "TOLLBELL_CONSOLE=tty");
  }
  int code = pc::RunProgram(tollbell::PagerMain);
  pc::RemoveMachine();
  return code;
}
