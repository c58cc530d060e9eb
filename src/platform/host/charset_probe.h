// Finding out, once at the start of a call, whether the caller's terminal shows UTF-8: ask where
// the cursor is, show one character that UTF-8 writes in two bytes, ask again. One column
// further is a UTF-8 terminal; two (one for each byte) a CP437 one. The character is then
// overwritten with spaces, so nothing is left on the caller's screen. A terminal that does not
// answer in time counts as CP437.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/line_backend.h"

namespace pc {

// The conversation, without the clock or the wire: what to send, the caller's bytes, the time.
class CharsetProbe {
 public:
  enum class Outcome { Asking, Cp437, Utf8 };

  static constexpr int64_t kAnswerMicros = 1'000'000;  // for each of the two answers
  // Bytes the caller sends meanwhile are kept for the program up to this many.
  static constexpr size_t kKeptLimit = 4096;

  // The first question; now is any monotonic time in microseconds, the same for every call.
  std::string Start(int64_t now);
  // A byte from the caller; gives what to send next (often nothing).
  std::string Take(uint8_t byte, int64_t now);
  // Time has passed: when the answer is overdue, gives up and says what to send.
  std::string Tick(int64_t now);

  Outcome Result() const { return outcome_; }
  // The time by which the answer being waited for must have come.
  int64_t Deadline() const { return deadline_; }
  // What the caller sent that was no answer (keys typed meanwhile), in order, as it came.
  const std::string& Kept() const { return kept_; }

 private:
  std::string Answered(int row, int column, int64_t now);
  void Keep(const std::string& bytes);
  void KeepAndTake(uint8_t byte);  // a byte outside any answer; an ESC may start one

  Outcome outcome_ = Outcome::Asking;
  int answers_ = 0;
  int row_ = 0, column_ = 0;  // where the cursor was before the character
  int64_t deadline_ = 0;
  std::string answer_;  // an answer still arriving: ESC [ row ; column R
  std::string kept_;
};

// Runs the probe on a line that has a caller, before the program's first byte, waiting on the
// line's descriptor (no busy waiting). The line is attached to the probe while it runs. Gives
// whether the terminal shows UTF-8, and in sentMeanwhile what the caller sent that was no answer.
bool CallerShowsUtf8(LineBackend& line, std::string& sentMeanwhile);

}  // namespace pc
