/*
 * Switches the terminal between raw mode and its own, and limits the bell to one ring a second.
 * EnterRawMode saves the mode in gRestore before it installs the signal handlers, and gRestore.raw
 * tells LeaveRawMode and OnEndSignal whether there is a mode to put back. OnResize only sets a
 * flag, which TakeResized hands to the main loop and clears.
 */
#include "attach/terminal_session.h"

#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <initializer_list>

#include "platform/host/console/terminal_mode.h"

namespace attach {

namespace {

struct TerminalRestore {
  termios original{};
  volatile sig_atomic_t raw = 0;
};
TerminalRestore gRestore;
volatile sig_atomic_t gResized = 0;
constexpr char kLeave[] = "\x1b[0m\x1b[?25h\r\n";

void OnEndSignal(int sig) {
  if (gRestore.raw) {
    pc::WriteFully(1, kLeave, sizeof kLeave - 1);
    gRestore.raw = 0;
    tcsetattr(0, TCSANOW, &gRestore.original);
  }
  // With the default action back, raising the signal again ends the process by that signal, so its
  // parent sees the true cause.
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnResize(int) {
  gResized = 1;
}

}  // namespace

bool EnterRawMode() {
  if (gRestore.raw) return true;
  if (tcgetattr(0, &gRestore.original) != 0) return false;
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaction(sig, &action, nullptr);
  action.sa_handler = OnResize;
  sigaction(SIGWINCH, &action, nullptr);  // no SA_RESTART: the wait wakes and repaints
  termios raw = pc::RawTerminalMode(gRestore.original);
  tcsetattr(0, TCSANOW, &raw);
  gRestore.raw = 1;
  return true;
}

void LeaveRawMode() {
  if (!gRestore.raw) return;
  gRestore.raw = 0;
  tcsetattr(0, TCSANOW, &gRestore.original);
}

bool TakeResized() {
  if (!gResized) return false;
  gResized = 0;
  return true;
}

int64_t MonotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

namespace {

constexpr int64_t kBellMicros = 1000000;
int64_t gRungAt = 0;  // one terminal per process: the last ring's time

}  // namespace

bool TakeBellTurn() {
  int64_t now = MonotonicMicros();
  if (gRungAt != 0 && now - gRungAt < kBellMicros) return false;
  gRungAt = now;
  return true;
}

int64_t NextBellTurn() {
  // 0 means that nothing has rung yet, so there is no turn to wait for.
  return gRungAt == 0 ? 0 : gRungAt + kBellMicros;
}

}  // namespace attach
