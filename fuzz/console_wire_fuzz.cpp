// The console wire's frame reader over any bytes a peer of the socket may send (a viewer to the
// door, a door to a viewer or the web console). The first input byte gives the length of the
// pieces the bytes arrive in (1-256), and the reader runs after each piece with what is left
// kept, as the socket readers do. What holds:
// - nothing is lost or made up: the frames taken, written again, and the bytes left in the
//   buffer are the bytes received, in order;
// - no frame's payload is longer than the wire allows, and what is left after a good read is
//   less than a whole frame;
// - pieces change nothing: the frames and the verdict (garbage or not) are those of the whole
//   input read at once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/console/console_wire.h"
#include "support/fuzz_check.h"

namespace {

namespace wire = pc::wire;
using tbfuzz::Check;

struct Reading {
  std::vector<wire::Frame> frames;
  std::string left;
  bool wellFormed = true;
};

// Reads the bytes in pieces of the given length, stopping at the first garbage as the readers
// do (they drop the peer then).
Reading Read(const std::string& bytes, size_t piece) {
  Reading reading;
  for (size_t at = 0; at < bytes.size() && reading.wellFormed; at += piece) {
    reading.left.append(bytes, at, piece);
    reading.wellFormed = wire::TakeFrames(reading.left, reading.frames);
  }
  return reading;
}

std::string Written(const std::vector<wire::Frame>& frames) {
  std::string out;
  for (const wire::Frame& frame : frames) out += wire::Encode(frame.type, frame.payload);
  return out;
}

size_t DeclaredLength(const std::string& buffer) {
  return (size_t(uint8_t(buffer[1])) << 8) | uint8_t(buffer[2]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = size_t(data[0]) + 1;
  const std::string bytes = tbfuzz::Bytes(data + 1, size - 1);

  const Reading whole = Read(bytes, std::max<size_t>(bytes.size(), 1));
  const Reading pieces = Read(bytes, piece);
  for (const Reading* r : {&whole, &pieces}) {
    for (const wire::Frame& frame : r->frames) {
      Check(frame.payload.size() <= wire::kMaxPayload, "a frame longer than the wire allows");
    }
    const std::string seen = Written(r->frames) + r->left;
    if (r->wellFormed) {
      Check(seen == bytes, "the frames and the rest are not the bytes received");
      Check(r->left.size() < wire::kHeaderBytes ||
                r->left.size() - wire::kHeaderBytes < DeclaredLength(r->left),
            "a whole frame was left in the buffer");
    } else {
      // The reader stopped at the garbage: what it took and left is a start of the bytes, and
      // the garbage header is at the front of what is left.
      Check(bytes.compare(0, seen.size(), seen) == 0, "the bytes read are not those received");
      Check(r->left.size() >= wire::kHeaderBytes && DeclaredLength(r->left) > wire::kMaxPayload,
            "garbage reported without an overlong frame at the front");
    }
  }
  Check(pieces.wellFormed == whole.wellFormed, "pieces changed whether the bytes are garbage");
  Check(pieces.frames.size() == whole.frames.size(), "pieces changed the number of frames");
  for (size_t i = 0; i < whole.frames.size(); ++i) {
    Check(pieces.frames[i].type == whole.frames[i].type &&
              pieces.frames[i].payload == whole.frames[i].payload,
          "pieces changed a frame");
  }
  return 0;
}
