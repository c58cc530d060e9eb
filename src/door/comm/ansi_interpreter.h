// The local ANSI interpreter: renders text with a small subset of ANSI X3.64 sequences on the
// local console. Its state lives between calls, so a sequence may be split across strings.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace door {

// Where the interpreter is in a sequence: plain text, ESC seen, ESC "[" seen, or collecting
// parameters after ESC "[" and a digit.
enum class AnsiMode : uint8_t { Ground, Escape, CsiEntry, CsiParameters };

// One parameter of a finished sequence: its value in 16-bit arithmetic, and whether it had a
// digit at all ("5;H" has an empty second one).
struct AnsiParameter {
  uint16_t Value = 0;
  bool Given = false;
};

struct AnsiState {
  AnsiMode Mode = AnsiMode::Ground;
  std::string ParameterText;  // the digits and ";" received in CsiParameters, as they came
  uint16_t SavedRow = 1;
  uint16_t SavedCol = 1;
};
extern AnsiState gAnsi;

void AnsiPutChar(uint8_t c);
void AnsiWrite(std::string_view s);
uint16_t AnsiTakeNumber(std::string& pending);
// The parameters of a sequence from their text, in order; an empty text has none.
std::vector<AnsiParameter> AnsiParseParameters(std::string_view text);

}  // namespace door
