// The emulated PC as a whole: one per process. Door code never includes this header; it talks
// to the machine through cpu.h, memory.h, ports.h, dos.h and program.h.
#pragma once
#include <string>

#include "platform/core/host.h"
#include "platform/core/machine_setup.h"

namespace pc {

MultitaskerHost MultitaskerPreset(const std::string& name);  // unknown names give "none"

// Builds and installs the machine; while it lives, the functions of cpu.h, memory.h, ports.h,
// dos.h and program.h act on it.
class Machine;
Machine& InstallMachine(Host& host, MachineSetup setup);
void RemoveMachine();
bool MachineInstalled();

// The setting that says what is attached to COM number (1-4): "TOLLBELL_COM1".."TOLLBELL_COM4".
inline std::string LineSettingName(int number) {
  return "TOLLBELL_COM" + std::to_string(number);
}

// The exit code when the PC's wiring does not fit the run: a bad TOLLBELL_* setting, a serial
// port the program uses with nothing attached to it, or a run that needs a console without one.
constexpr int kExitMachineSetup = 1;

// A setup read from TOLLBELL_* settings (machine_config.h, host/process/host_setup.h); on a bad
// setting an error text instead.
struct SetupResult {
  MachineSetup setup;
  std::string error;
};

}  // namespace pc
