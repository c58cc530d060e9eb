// The local ANSI interpreter: renders text with a small subset of ANSI X3.64 sequences on the
// local console. Its state lives between calls, so a sequence may be split across strings.
#pragma once
#include <cstdint>
#include <string>

namespace door {

struct AnsiState {
  std::string AnsiBuffer;
  uint16_t SavedRow = 1;
  uint16_t SavedCol = 1;
};
extern AnsiState gAnsi;

void AnsiPutChar(uint8_t c);
void AnsiWrite(const std::string& s);
uint16_t AnsiTakeNumber(std::string& pending);

}  // namespace door
