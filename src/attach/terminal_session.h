// tollbell-attach's hold on its terminal: raw mode while it draws a door or the node list, and
// the terminal's own mode put back on every way out, signals included.
#pragma once
#include <cstdint>

namespace attach {

// Puts standard input in raw mode (remembering the mode it had) and takes the end signals and
// SIGWINCH. False when standard input is no terminal.
bool EnterRawMode();
// Gives the terminal its remembered mode back; the signals keep their handlers.
void LeaveRawMode();
// The terminal changed its size since the last call.
bool TakeResized();

int64_t MonotonicMicros();

// Whether the terminal's bell may ring now: at most once a second in all, the list's and the
// viewer's bells together, however often doors ring or pages start. True takes the turn.
bool TakeBellTurn();
// When the next turn comes (MonotonicMicros), for a bell that waits for it.
int64_t NextBellTurn();

// Ends a title sequence (OSC 2): ST rather than BEL, so that a title is never heard as a bell.
inline constexpr const char* kTitleEnd = "\x1b\\";

}  // namespace attach
