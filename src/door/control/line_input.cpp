// Line input with echo to both screens. Backspace echoes backspace, blank, backspace, so that
// the character goes from every screen: a caller's terminal only moves its cursor back on a
// bare backspace. DEL is Backspace too: it is what today's terminals (xterm, tmux, PuTTY, telnet
// in character mode) send for that key.
#include "door/control/line_input.h"

#include "door/comm/terminal_output.h"
#include "door/control/key_input.h"
#include "door/core/short_string.h"

namespace door {

namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kDelete = 0x7F;
constexpr uint8_t kEnter = 13;
constexpr int16_t kDefaultLength = 80;

}  // namespace

void InputLine(std::string& line, int16_t maxLength) {
  std::size_t limit = static_cast<std::size_t>(maxLength > 0 ? maxLength : kDefaultLength);
  if (limit > kShortStringMax) limit = kShortStringMax;
  std::string typed;
  for (;;) {
    uint8_t key = GetKey();
    if (key == kBackspace || key == kDelete) {
      if (!typed.empty()) {
        typed.pop_back();
        TermWrite("\x08 \x08");
      }
    } else if (key == kEnter) {
      line = typed;
      TermWriteLn("");
      return;
    } else if (typed.size() < limit) {
      typed.push_back(static_cast<char>(key));
      TermWrite(std::string(1, static_cast<char>(key)));
    }
  }
}

}  // namespace door
