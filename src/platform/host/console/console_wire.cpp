#include "platform/host/console/console_wire.h"

#include <algorithm>
#include <cstring>

namespace pc::wire {

namespace {

// Unchanged cells between two changed ones that are sent rather than opening a new run (a run
// header costs two cells).
constexpr int kBridgeCells = 2;

void Put16(std::string& out, unsigned value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

// The caller must make sure at + 1 is inside bytes. The casts through uint8_t keep a byte of 0x80
// or more from being sign-extended where char is signed.
unsigned Get16(std::string_view bytes, size_t at) {
  return (unsigned(uint8_t(bytes[at])) << 8) | uint8_t(bytes[at + 1]);
}

// A null before makes every cell count as changed, which is how ChangedRuns yields the whole
// screen.
bool SameCell(const uint8_t* before, const uint8_t* now, int cell) {
  return before != nullptr && before[cell * 2] == now[cell * 2] &&
         before[cell * 2 + 1] == now[cell * 2 + 1];
}

}  // namespace

const char* ActivityName(Activity activity) {
  switch (activity) {
    case Activity::Starting:
      return "starting";
    case Activity::Menu:
      return "menu";
    case Activity::Paging:
      return "paging";
    case Activity::Chat:
      return "chat";
    case Activity::Message:
      return "message";
    case Activity::Shell:
      return "shell";
    case Activity::Bulletin:
      return "bulletin";
  }
  return "unknown";
}

// The size is not checked here: a payload must stay within kMaxPayload, or TakeFrames at the other
// end rejects the frame.
std::string Encode(Type type, std::string_view payload) {
  std::string out;
  out += static_cast<char>(type);
  Put16(out, unsigned(payload.size()));
  out.append(payload);
  return out;
}

bool TakeFrames(std::string& buffer, std::vector<Frame>& frames) {
  size_t at = 0;
  while (buffer.size() - at >= kHeaderBytes) {
    size_t length = Get16(buffer, at + 1);
    // Tested before waiting for the payload, so an impossible length fails as soon as its three
    // header bytes are in. Frames split off earlier in the call stay in frames.
    if (length > kMaxPayload) {
      buffer.erase(0, at);
      return false;
    }
    // An incomplete frame stays at the front of buffer until a later call finds the rest.
    if (buffer.size() - at - kHeaderBytes < length) break;
    frames.push_back(Frame{static_cast<Type>(uint8_t(buffer[at])),
                           buffer.substr(at + kHeaderBytes, length)});
    at += kHeaderBytes + length;
  }
  buffer.erase(0, at);
  return true;
}

std::string EncodeHello(const Hello& hello) {
  std::string payload(kMagic, sizeof kMagic);
  payload += static_cast<char>(hello.version);
  payload += static_cast<char>(hello.want);
  Put16(payload, hello.rows);
  Put16(payload, hello.columns);
  return Encode(Type::Hello, payload);
}

std::optional<Hello> DecodeHello(std::string_view payload) {
  // The magic and the version come first in every version; the rest is this version's.
  if (payload.size() < sizeof kMagic + 1 || std::memcmp(payload.data(), kMagic, sizeof kMagic) != 0) {
    return std::nullopt;
  }
  Hello hello;
  hello.version = uint8_t(payload[4]);
  if (hello.version < kOldestVersion || hello.version > kVersion) return hello;
  if (payload.size() != 10 || uint8_t(payload[5]) > uint8_t(Want::Watch)) return std::nullopt;
  hello.want = static_cast<Want>(uint8_t(payload[5]));
  hello.rows = uint16_t(Get16(payload, 6));
  hello.columns = uint16_t(Get16(payload, 8));
  return hello;
}

bool IsTerminalName(std::string_view name) {
  if (name.empty() || name.size() > kMaxTerminalName) return false;
  for (char c : name) {
    // Explicit ASCII ranges keep the result independent of the locale and rule out bytes of 0x80
    // and above.
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '+' || c == '-' || c == '_';
    if (!plain) return false;
  }
  return true;
}

std::string EncodeKeys(const std::vector<KeyPair>& keys) {
  std::string payload;
  for (const KeyPair& key : keys) {
    payload += static_cast<char>(key.ch);
    payload += static_cast<char>(key.scan);
  }
  return Encode(Type::Keys, payload);
}

bool DecodeKeys(std::string_view payload, std::vector<KeyPair>& keys) {
  // Checked before anything is appended, so keys is untouched on failure.
  if (payload.size() % 2 != 0) return false;
  for (size_t i = 0; i < payload.size(); i += 2) {
    keys.push_back(KeyPair{uint8_t(payload[i]), uint8_t(payload[i + 1])});
  }
  return true;
}

std::vector<CellRun> ChangedRuns(const uint8_t* before, const uint8_t* now) {
  std::vector<CellRun> runs;
  int cell = 0;
  while (cell < kCellCount) {
    if (SameCell(before, now, cell)) {
      ++cell;
      continue;
    }
    int end = cell + 1;  // one past the last changed cell of the run
    // The limit moves along with end. If cells 10 and 13 changed, end is 11 and next reaches 13,
    // giving one run of 10 to 13; if 10 and 14 changed, the search stops at 13 and 14 opens its
    // own run.
    for (int next = end; next < kCellCount && next <= end + kBridgeCells; ++next) {
      if (!SameCell(before, now, next)) end = next + 1;
    }
    CellRun run;
    run.start = uint16_t(cell);
    run.cells.assign(reinterpret_cast<const char*>(now + cell * 2), size_t(end - cell) * 2);
    runs.push_back(std::move(run));
    cell = end;
  }
  return runs;
}

std::vector<std::string> EncodeCells(const std::vector<CellRun>& runs) {
  std::vector<std::string> frames;
  std::string payload;
  auto flush = [&] {
    if (!payload.empty()) frames.push_back(Encode(Type::Cells, payload));
    payload.clear();
  };
  for (const CellRun& run : runs) {
    size_t done = 0;
    while (done < run.cells.size()) {
      // Room for a run header and one cell is required, so room below is at least 2 and the loop
      // always advances.
      if (payload.size() + 4 + 2 > kMaxPayload) flush();
      // Rounded down to an even number so that a cell's character and attribute never land in
      // different frames.
      size_t room = (kMaxPayload - payload.size() - 4) & ~size_t{1};
      size_t part = std::min(room, run.cells.size() - done);
      // The rest of a split run starts at a later cell: after 200 bytes of a run from cell 50, it
      // continues at cell 150.
      Put16(payload, unsigned(run.start + done / 2));
      Put16(payload, unsigned(part / 2));
      payload.append(run.cells, done, part);
      done += part;
    }
  }
  flush();
  return frames;
}

// Runs are applied as they are read, so those before a malformed one are already on the screen
// when this returns false.
bool ApplyCells(std::string_view payload, uint8_t* screen) {
  size_t at = 0;
  while (at < payload.size()) {
    if (payload.size() - at < 4) return false;
    size_t start = Get16(payload, at);
    size_t count = Get16(payload, at + 2);
    at += 4;
    if (start + count > size_t(kCellCount) || payload.size() - at < count * 2) return false;
    std::memcpy(screen + start * 2, payload.data() + at, count * 2);
    at += count * 2;
  }
  return true;
}

std::string EncodeCursor(const ScreenView& view) {
  std::string payload;
  payload += static_cast<char>(view.cursorColumn);
  payload += static_cast<char>(view.cursorRow);
  payload += static_cast<char>(view.cursorStart);
  payload += static_cast<char>(view.cursorEnd);
  return Encode(Type::Cursor, payload);
}

bool DecodeCursor(std::string_view payload, ScreenView& view) {
  if (payload.size() != 4) return false;
  view.cursorColumn = uint8_t(payload[0]);
  view.cursorRow = uint8_t(payload[1]);
  view.cursorStart = uint8_t(payload[2]);
  view.cursorEnd = uint8_t(payload[3]);
  return true;
}

constexpr size_t kMaxStatusText = 255;

std::string EncodeStatus(const NodeStatus& status, uint8_t version) {
  std::string payload;
  payload += static_cast<char>(status.activity);
  std::string caller = status.caller.substr(0, kMaxStatusText);
  if (version < 2) return Encode(Type::Status, payload + caller);
  payload += static_cast<char>(caller.size());
  payload += caller;
  Put16(payload, uint16_t(std::clamp(status.node, 0, 0xFFFF)));
  payload += status.from.substr(0, kMaxStatusText);
  return Encode(Type::Status, payload);
}

bool DecodeStatus(std::string_view payload, NodeStatus& status) {
  if (payload.size() < 4 || uint8_t(payload[0]) > uint8_t(Activity::Bulletin)) return false;
  size_t callerLength = uint8_t(payload[1]);
  if (payload.size() < 2 + callerLength + 2) return false;
  status.activity = static_cast<Activity>(uint8_t(payload[0]));
  status.caller.assign(payload.substr(2, callerLength));
  status.node = int(Get16(payload, 2 + callerLength));
  status.from.assign(payload.substr(4 + callerLength));
  return true;
}

}  // namespace pc::wire
