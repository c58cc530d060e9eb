// The emulated PC as a whole: one per process. Door code never includes this header; it talks
// to the machine through cpu.h, memory.h, ports.h, dos.h and program.h.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/host.h"
#include "platform/core/line_backend.h"

namespace pc {

// Which multitasker the probes find, as a set of answers; presets come from
// TOLLBELL_MULTITASKER (none, desqview, windows, os2-2.0, os2-2.1).
struct MultitaskerHost {
  bool desqview = false;       // int 21h AX=2B01h CX=4445h DX=5351h answers AL != FFh
  uint8_t windowsReply = 0;    // AL from int 2Fh AX=1600h (0: no Windows)
  uint8_t dosMajor = 6;        // int 21h AH=30h
  uint8_t dosMinor = 22;
};
MultitaskerHost MultitaskerPreset(const std::string& name);  // unknown names give "none"

struct DriveMapping {
  char letter;            // 'A'..'Z'
  std::string hostRoot;   // host directory that is the drive's root
};

struct MachineSetup {
  std::vector<std::string> commandLine;  // ParamStr(0..n)
  std::vector<std::pair<std::string, std::string>> environment;
  std::vector<DriveMapping> drives;      // C: must be present
  char currentDrive = 'C';
  MultitaskerHost multitasker;
  bool monochrome = false;               // start mode 7: equipment bits, video memory at B000
  std::array<std::unique_ptr<LineBackend>, 4> lines;  // COM1..COM4; empty: nothing attached
};

// Builds and installs the machine; while it lives, the functions of cpu.h, memory.h, ports.h,
// dos.h and program.h act on it.
class Machine;
Machine& InstallMachine(Host& host, MachineSetup setup);
void RemoveMachine();
bool MachineInstalled();

// The exit code when the PC's wiring does not fit the run: a bad TOLLBELL_* setting, a serial
// port the program uses with nothing attached to it, or a run that needs a console without one.
constexpr int kExitMachineSetup = 1;

// A setup read from TOLLBELL_* settings (machine_config.h, host/host_setup.h); on a bad setting
// an error text instead.
struct SetupResult {
  MachineSetup setup;
  std::string error;
};

}  // namespace pc
