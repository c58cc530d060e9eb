// The wire between a door serving its console on a Unix socket and a viewer (tollbell-attach):
// length-framed messages, screen updates as runs of changed cells, keys as BIOS pairs. Both
// programs build and read their frames here and nowhere else.
//
// A frame is one type byte, a 16-bit big-endian payload length, then the payload. The viewer
// opens with Hello (the magic "TBEL", its protocol version, what it wants, its terminal size);
// the door answers Welcome or Refused, or sends the node's status and closes for a query, or
// sends it now and at every change for a watcher. A Welcome says what else the door takes; a
// viewer sends only what it says (so that a viewer and a door of different builds still meet).
// A door speaks every version up to kVersion to a viewer of that version; version 2's Status
// names the node's number and the caller's address as well.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/host.h"

namespace pc::wire {

constexpr uint8_t kVersion = 2;
constexpr uint8_t kOldestVersion = 1;
constexpr char kMagic[4] = {'T', 'B', 'E', 'L'};
constexpr size_t kHeaderBytes = 3;
constexpr size_t kMaxPayload = 8192;  // a longer frame is garbage
constexpr int kCellCount = 80 * 25;

enum class Type : uint8_t {
  // viewer to door
  Hello = 0x01,
  Keys = 0x02,        // BIOS pairs, character then scan code
  ChildInput = 0x03,  // bytes for the sysop's shell, as the viewer's terminal sent them
  Terminal = 0x04,    // the viewer's terminal type (TERM), when the Welcome offers to take it
  // door to viewer
  Welcome = 0x81,
  Refused = 0x82,     // a reason, then the door closes
  Cells = 0x83,       // runs of cells: start (16 bits), count (16 bits), character/attribute pairs
  Cursor = 0x84,      // column, row (0-based), shape start and end lines
  Bell = 0x85,
  Status = 0x86,      // what the door is doing, the caller's name (code page 437), and since
                      // version 2 the node's number and the caller's address
  ChildStart = 0x87,  // the sysop's shell has the screen until ChildEnd
  ChildOutput = 0x88, // terminal bytes from the shell
  ChildEnd = 0x89,
  Ended = 0x8A,       // the door has ended: the reason
  Viewers = 0x8B,     // how many viewers are attached (one byte), to a viewer that sent Terminal
};

// Attach: a viewer. Status: the status once, then the door closes. Watch: the status now and at
// every change, nothing else; a watcher is no viewer and sends nothing after its Hello.
enum class Want : uint8_t { Attach = 0, Status = 1, Watch = 2 };

// What a Welcome offers besides the screen (bits of its second byte).
constexpr uint8_t kTakesTerminal = 0x01;  // a Terminal frame, answered with Viewers frames
constexpr size_t kMaxTerminalName = 64;
// A terminal type the door passes on to the sysop's shell: 1 to kMaxTerminalName letters,
// digits and ".+-_"; anything else is not taken.
bool IsTerminalName(std::string_view name);

using Activity = NodeActivity;
const char* ActivityName(Activity activity);

struct Frame {
  Type type;
  std::string payload;
};

std::string Encode(Type type, std::string_view payload);

// Splits complete frames off the front of buffer. False when the bytes cannot be frames of this
// protocol (a payload longer than kMaxPayload); buffer then holds what was not taken.
bool TakeFrames(std::string& buffer, std::vector<Frame>& frames);

struct Hello {
  uint8_t version = kVersion;
  Want want = Want::Attach;
  uint16_t rows = 25, columns = 80;
};
std::string EncodeHello(const Hello& hello);
// Empty when the payload is not a Hello of any version (no magic, too short).
std::optional<Hello> DecodeHello(std::string_view payload);

std::string EncodeKeys(const std::vector<KeyPair>& keys);
// False when the payload is not whole pairs.
bool DecodeKeys(std::string_view payload, std::vector<KeyPair>& keys);

// A run of cells from start, character and attribute bytes in the layout of video memory.
struct CellRun {
  uint16_t start = 0;
  std::string cells;  // 2 bytes a cell
};
// The runs where now differs from before (both 4000 bytes); every cell when before is null.
// Gaps of a few unchanged cells are sent along rather than starting a new run.
std::vector<CellRun> ChangedRuns(const uint8_t* before, const uint8_t* now);
// Cell frames for the runs, each within kMaxPayload.
std::vector<std::string> EncodeCells(const std::vector<CellRun>& runs);
// Applies a Cells payload to a 4000-byte screen; false when it is malformed or out of range.
bool ApplyCells(std::string_view payload, uint8_t* screen);

std::string EncodeCursor(const ScreenView& view);
bool DecodeCursor(std::string_view payload, ScreenView& view);

struct NodeStatus {
  Activity activity = Activity::Starting;
  std::string caller;  // code page 437
  int node = 0;        // the drop file's node number; 0: none given
  std::string from;    // the caller's address ("203.0.113.5:41234"); empty: not a network line
};
// Version 1: the activity, then the caller's name to the end. Version 2: the activity, the
// name's length (one byte) and the name, the node's number (16 bits), then the address.
std::string EncodeStatus(const NodeStatus& status, uint8_t version = kVersion);
// A version 2 payload (a viewer of this build says it speaks version 2).
bool DecodeStatus(std::string_view payload, NodeStatus& status);

}  // namespace pc::wire
