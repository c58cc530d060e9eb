// A hang-up of the terminal the caller is on. A BBS that runs its doors on a pseudo-terminal
// makes the door the session leader there, so closing the terminal's other side sends SIGHUP:
// while such a line is open, that signal is the caller's hang-up (the carrier lost), never the
// end of the process.
#pragma once

namespace pc {

// The caller's line is this terminal from now on: SIGHUP is caught and only noted.
void WatchTerminalHangUp();
// The line is closed: SIGHUP does what it did before.
void StopWatchingTerminalHangUp();
// A SIGHUP came while the caller's line was a terminal.
bool TerminalHungUp();
// For another SIGHUP handler (async-signal-safe): when the caller's line is a terminal, the
// signal is noted as its hang-up and true is answered; false otherwise.
bool NoteTerminalHangUp(int sig);

}  // namespace pc
