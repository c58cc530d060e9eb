#include "platform/host/line/terminal_hang_up.h"

#include <signal.h>

namespace pc {

namespace {

volatile sig_atomic_t gWatching = 0;
volatile sig_atomic_t gHungUp = 0;
struct sigaction gPreviousAction;

void OnHangUp(int sig) {
  NoteTerminalHangUp(sig);
}

}  // namespace

void WatchTerminalHangUp() {
  if (gWatching) return;
  struct sigaction action {};
  action.sa_handler = OnHangUp;
  sigemptyset(&action.sa_mask);
  // The idle wait (ppoll) wakes all the same; reads and writes elsewhere carry on.
  action.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &action, &gPreviousAction);
  gWatching = 1;
}

void StopWatchingTerminalHangUp() {
  if (!gWatching) return;
  gWatching = 0;
  sigaction(SIGHUP, &gPreviousAction, nullptr);
}

bool TerminalHungUp() {
  return gHungUp != 0;
}

bool NoteTerminalHangUp(int sig) {
  if (sig != SIGHUP || !gWatching) return false;
  gHungUp = 1;
  return true;
}

}  // namespace pc
