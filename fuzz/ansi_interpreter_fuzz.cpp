// The local ANSI interpreter over any bytes, in the door's own layout (rows 1-23 the window,
// rows 24 and 25 the status line). What holds: the status line rows are never touched, the
// cursor stays in the window, the pending sequence stays short, and text written in pieces
// (the first input byte gives the piece length) leaves the same screen, cursor, colour and
// pending sequence as the same text written at once.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "door/comm/ansi_interpreter.h"
#include "door/core/short_string.h"
#include "platform/core/memory.h"
#include "support/fuzz_check.h"
#include "support/temp_dir.h"

namespace {

using tbfuzz::Check;

constexpr int kScreenBytes = 80 * 25 * 2;
constexpr int kStatusRowsOffset = 23 * 80 * 2;  // rows 24 and 25

struct Picture {
  std::array<uint8_t, kScreenBytes> video{};
  int x = 0, y = 0;
  uint8_t attr = 0;
  std::string pending;
  bool operator==(const Picture&) const = default;
};

void CheckState(const char* when) {
  int x = con::ConWhereX(), y = con::ConWhereY();
  Check(x >= 1 && x <= 80 && y >= 1 && y <= 23,
        std::string(when) + ": the cursor left the window: " + std::to_string(x) + "," +
            std::to_string(y));
  // With ESC and '[' the parameters make at most a short string.
  Check(door::gAnsi.ParameterText.size() <= door::kShortStringMax - 2,
        std::string(when) + ": the pending sequence grew to " +
            std::to_string(door::gAnsi.ParameterText.size()) + " parameter characters");
}

Picture Render(const std::string& text, size_t piece) {
  tbfuzz::FuzzPc pc;
  con::ConInit();
  con::ConClrScr();
  // A status line of its own pattern, to see any write that lands there.
  for (int i = kStatusRowsOffset; i < kScreenBytes; ++i) {
    pc::PokeB(pc::kColorTextSegment, static_cast<uint16_t>(i), static_cast<uint8_t>(i * 7));
  }
  con::ConWindow(1, 1, 80, 23);
  for (size_t at = 0; at < text.size(); at += piece) {
    door::AnsiWrite(text.substr(at, piece));
    CheckState("while writing");
  }
  Picture p;
  for (int i = 0; i < kScreenBytes; ++i) {
    p.video[i] = pc::PeekB(pc::kColorTextSegment, static_cast<uint16_t>(i));
  }
  for (int i = kStatusRowsOffset; i < kScreenBytes; ++i) {
    Check(p.video[i] == static_cast<uint8_t>(i * 7),
          "the status line was written at row " + std::to_string(i / 160 + 1) + ", column " +
              std::to_string(i % 160 / 2 + 1));
  }
  p.x = con::ConWhereX();
  p.y = con::ConWhereY();
  p.attr = con::ConGetAttr();
  // The pending sequence: the interpreter's mode and the parameters received so far.
  p.pending = static_cast<char>(door::gAnsi.Mode) + door::gAnsi.ParameterText;
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t piece = 1 + data[0] % 64;
  std::string text = tbfuzz::Bytes(data + 1, size - 1);
  Picture whole = Render(text, text.size() + 1);
  Picture pieces = Render(text, piece);
  Check(whole == pieces, "written in pieces of " + std::to_string(piece) +
                             " the text leaves another screen than written at once");
  return 0;
}
