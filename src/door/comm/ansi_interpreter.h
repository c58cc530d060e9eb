// The local ANSI interpreter: renders text with a small subset of ANSI X3.64 sequences on the
// local console. Its state lives between calls, so a sequence may be split across strings.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace door {

// Where the interpreter is in a sequence: plain text, ESC seen, ESC "[" seen, or collecting
// parameters after ESC "[" and a digit.
enum class AnsiMode : uint8_t { Ground, Escape, CsiEntry, CsiParameters };

struct AnsiState {
  AnsiMode Mode = AnsiMode::Ground;
  std::string ParameterText;  // the digits and ";" received in CsiParameters, as they came
  uint16_t SavedRow = 1;
  uint16_t SavedCol = 1;
};
extern AnsiState gAnsi;

void AnsiPutChar(uint8_t c);
void AnsiWrite(std::string_view s);

}  // namespace door
