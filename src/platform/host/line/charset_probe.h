// Finding out, once at the start of a call, whether the caller's terminal shows UTF-8: ask where
// the cursor is, show one character that UTF-8 writes in two bytes, ask again. One column
// further is a UTF-8 terminal; two (one for each byte) a CP437 one. The character is then
// overwritten with spaces, so nothing is left on the caller's screen. A terminal that does not
// answer in time counts as what its telnet client named it (a terminal type that says UTF-8
// is UTF-8), or else as CP437.
//
// How long an answer is waited for: a few round trips of the connection, as the telnet line
// measured them with its option offers, and at least a floor that a terminal's own reply time
// fits in; a line that measured nothing (a client that does not negotiate, standard input, a
// pseudo-terminal) waits a second.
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
  static constexpr int kRoundTripsToWait = 4;
  static constexpr int64_t kAnswerFloorMicros = 200'000;
  static constexpr int64_t kAnswerCapMicros = 5'000'000;
  // The wait for an answer on a connection with this round trip.
  static int64_t AnswerWaitFor(int64_t roundTripMicros);
  // Bytes the caller sends meanwhile are kept for the program up to this many.
  static constexpr size_t kKeptLimit = 4096;

  // The first question; now is any monotonic time in microseconds, the same for every call.
  std::string Start(int64_t now);
  // A byte from the caller; gives what to send next (often nothing).
  std::string Take(uint8_t byte, int64_t now);
  // Time has passed: when the answer is overdue, gives up and says what to send.
  std::string Tick(int64_t now);
  // From now on each answer is waited for this long after its question (the one being
  // waited for too).
  void SetAnswerWait(int64_t micros);
  // What a terminal that does not answer counts as (Cp437 unless told otherwise).
  void SetUnansweredOutcome(Outcome outcome) { unanswered_ = outcome; }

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
  int64_t askedAt_ = 0;  // when the question now waited for was sent
  int64_t wait_ = kAnswerMicros;
  Outcome unanswered_ = Outcome::Cp437;
  std::string answer_;  // an answer still arriving: ESC [ row ; column R
  std::string kept_;
};

// What a telnet client's terminal type says of its character set: Utf8 when the name says
// UTF-8, Cp437 for an ANSI-BBS terminal, Asking when it says neither (nothing to go by).
CharsetProbe::Outcome CharsetOfTerminalName(const std::string& name);

// Runs the probe on a line that has a caller, before the program's first byte, waiting on the
// line's descriptor (no busy waiting). The line is attached to the probe while it runs. Gives
// whether the terminal shows UTF-8, and in sentMeanwhile what the caller sent that was no answer.
bool CallerShowsUtf8(LineBackend& line, std::string& sentMeanwhile);

}  // namespace pc
