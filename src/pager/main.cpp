// Process entry: builds the emulated PC from the environment, runs the door on it and exits
// with the door's exit code.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "door/startup/door_startup.h"
#include "door/startup/setup_check.h"
#include "pager/pager_main.h"
#include "platform/core/program.h"
#include "platform/host/line/standard_descriptors.h"
#include "platform/host/process/host_setup.h"
#include "platform/host/process/sysop_log.h"
#include "platform/host/real_host.h"
#include "platform/host/setup_check.h"
#include "platform/machine/machine.h"

namespace {

constexpr const char* kUsage =
    "usage: tollbell CONFIG-FILE [IRQ | /L]\n"
    "  CONFIG-FILE  the door's configuration file (line 1 the BBS type, line 2 the drop file's\n"
    "               directory): a DOS name (door.cfg, C:\\DOORS\\DOOR.CFG; C: is the current\n"
    "               directory) or the absolute host path of a file; the BBS's drop file names\n"
    "               the caller\n"
    "  /L           a local logon: the caller is you, at this terminal\n"
    "  IRQ          the serial port's interrupt line, 0 to 15\n"
    "usage: tollbell --check CONFIG-FILE [IRQ | /L]\n"
    "  says what a start would do, writing nothing and opening no line; exit code 0 when the\n"
    "  start could go on, else the start's own, after its line\n"
    "The emulated PC is wired by TOLLBELL_* environment variables (TOLLBELL_COM1,\n"
    "TOLLBELL_CONSOLE, TOLLBELL_LOG, ...); see tollbell(1).\n";

constexpr const char* kLogonNeedsConsole =
    "local logon needs a console: start it on a terminal, or set TOLLBELL_CONSOLE=tty";

// A line for the sysop from the host: on standard error unless that is the caller's
// connection, and in the sysop's log.
int SetupFailed(const std::shared_ptr<pc::SysopLog>& log, const std::string& error) {
  if (log) {
    pc::SayLoggedLine(error);
    log->WriteHostFailure(error, pc::kExitMachineSetup);
  } else {
    pc::SaySysopLine(error);
  }
  return pc::kExitMachineSetup;
}

// tollbell --check: the set-up read as a start reads it, printed; the start's exit code.
int CheckSetup(int argc, char** argv) {
  std::vector<std::string> commandLine(argv, argv + argc);
  commandLine.erase(commandLine.begin() + 1);
  pc::SetupCheck check = pc::PrepareSetupCheck(commandLine);
  if (!check.error.empty()) return SetupFailed(nullptr, check.error);
  pc::InstallMachine(*check.host, std::move(check.setup));
  std::vector<std::string> door;
  int code = pc::RunProgram([&door] { door = door::CheckDoorSetup(); });
  bool logonWithoutKeyboard = code == 0 && door::LocalLogonRequested() && !check.keyboard;
  pc::RemoveMachine();
  if (code != 0) return code;
  if (logonWithoutKeyboard) return SetupFailed(nullptr, kLogonNeedsConsole);
  std::printf("configuration: %s\n", commandLine.size() > 1 ? commandLine[1].c_str() : "");
  for (const std::string& line : check.report) std::printf("%s\n", line.c_str());
  for (const std::string& line : *check.lines) std::printf("%s\n", line.c_str());
  if (check.lines->empty()) std::printf("COM1 to COM4: nothing attached\n");
  for (const std::string& line : door) std::printf("%s\n", pc::CheckTextUtf8(line).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  pc::OpenStandardDescriptors();
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("tollbell %s\n", TOLLBELL_VERSION);
    return 0;
  }
  pc::NoteCallerDescriptorsFromEnvironment();
  if (argc >= 2 && std::strcmp(argv[1], "--check") == 0) return CheckSetup(argc, argv);
  std::string logError;
  std::shared_ptr<pc::SysopLog> log = pc::SysopLog::FromEnvironment(logError);
  if (!log) return SetupFailed(log, logError);
  pc::RealHostSettings hostSettings = pc::RealHostSettingsFromEnvironment();
  hostSettings.options.log = log;
  if (!hostSettings.error.empty()) return SetupFailed(log, hostSettings.error);
  std::string hostError;
  std::unique_ptr<pc::Host> host;
  // A console socket is there before a line waits for its caller, so a viewer can attach early;
  // a directory of sockets is checked before then too.
  if (hostSettings.options.console == pc::RealHostOptions::Console::Socket ||
      hostSettings.options.console == pc::RealHostOptions::Console::SocketDir) {
    host = pc::MakeRealHost(hostSettings.options, hostError);
    if (!host) return SetupFailed(log, hostError);
  }
  pc::SetupResult setup = pc::SetupFromEnvironment(argc, argv);
  if (!setup.error.empty()) return SetupFailed(log, setup.error);
  // A connection the drop file hands over is the caller's line too.
  if (setup.setup.openHandleLine) {
    setup.setup.openHandleLine = [open = setup.setup.openHandleLine](
                                     pc::HandleLineKind kind, int handle,
                                     const std::string& portName, std::string& why) {
      auto line = open(kind, handle, portName, why);
      if (line) pc::NoteCallerLineDescriptor(handle);
      return line;
    };
  }
  if (!host) {
    host = pc::MakeRealHost(hostSettings.options, hostError);
    if (!host) return SetupFailed(log, hostError);
  }
  pc::InstallMachine(*host, std::move(setup.setup));
  if (door::LocalLogonRequested() && !host->HasKeyboard()) {
    // The logon would wait for a name typed at a keyboard that is not there.
    pc::RemoveMachine();
    return SetupFailed(log, kLogonNeedsConsole);
  }
  int code = pc::RunProgram(tollbell::PagerMain);
  pc::RemoveMachine();
  return code;
}
