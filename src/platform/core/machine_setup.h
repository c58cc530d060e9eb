// What an emulated PC is built from: its command line and environment, its drives, the
// multitasker its probes find, its start video mode and what is wired to its serial ports.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

struct DriveMapping {
  char letter;            // 'A'..'Z'
  std::string hostRoot;   // host directory that is the drive's root
};

// A host handle that the program names once it runs (a descriptor the BBS passed on in its drop
// file), for the serial port attach service of int 14h.
enum class HandleLineKind { SerialDevice, TelnetSocket };
using HandleLineOpener = std::function<std::unique_ptr<LineBackend>(
    HandleLineKind kind, int handle, const std::string& portName, std::string& why)>;

// The node name of a machine with neither a console socket nor a caller's line.
inline constexpr const char* kLocalNodeName = "local";

struct MachineSetup {
  std::vector<std::string> commandLine;  // ParamStr(0..n)
  std::vector<std::pair<std::string, std::string>> environment;
  std::vector<DriveMapping> drives;      // C: must be present
  // A host folder of the program's own user that no other user can add names to (made 0700
  // when missing, checked when first used): the journals of saves and the locks between
  // nodes live there, as a drive of its own. Empty: there is none.
  std::string privateFolder;
  char currentDrive = 'C';
  MultitaskerHost multitasker;
  bool monochrome = false;               // start mode 7: equipment bits, video memory at B000
  std::array<std::unique_ptr<LineBackend>, 4> lines;  // COM1..COM4; empty: nothing attached
  // Opens the line for a handle the program attaches to a port with nothing attached yet;
  // empty: every handle is refused.
  HandleLineOpener openHandleLine;
  std::string nodeName = kLocalNodeName;  // what a page announcement names the node by
  std::array<std::string, 4> lineNames;   // what is on COM1..COM4 ("telnet-fd:0"); empty: none
};

}  // namespace pc
