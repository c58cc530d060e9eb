// Key input and the watchdog of the caller's visit.
#include "door/control/key_input.h"

#include <algorithm>
#include <string>

#include "console/console.h"
#include "door/comm/multitasker.h"
#include "door/comm/serial_driver.h"
#include "door/comm/terminal_output.h"
#include "door/control/status_line.h"
#include "door/core/caller_time.h"
#include "door/core/door_info.h"
#include "door/core/sysop_log.h"
#include "door/core/tick_budget.h"
#include "platform/core/node_driver.h"
#include "platform/core/program.h"
#include "platform/core/program_data.h"

namespace door {

struct KeyInputState {
  LocalKeyReader localKeyReader = nullptr;
};
KeyInputState gKeyInput;
const pc::InitialData kKeyInputData(gKeyInput);

namespace {

constexpr int32_t kInactivityInterval = 60;  // an interval runs out after more than this
constexpr int16_t kInactivityLimit = 3;
constexpr int16_t kTicksPerSecond = 18;
constexpr unsigned kExitPauseMs = 1000;

// The three watchdog exits share one form: an empty line and the message in yellow from row 23.
[[noreturn]] void WatchdogExit(const std::string& message, VisitEnd how, bool pause) {
  NoteVisitEnd(how);
  TermGotoXY(1, 23);
  TermSetColor(14, 0);
  TermWriteLn("");
  TermWriteLn(message);
  if (pause) con::ConDelay(kExitPauseMs);
  pc::Halt(0);
}

// The next time of day at which the waiting loop acts without a key: the end of the current
// inactivity interval, or the time limit when that comes first. Told to the machine so that the
// idle wait lasts until then instead of ending at every change of the DOS seconds.
void TellNextDeadline(int32_t lastActivity) {
  constexpr int32_t kSecondsPerDay = 86400;
  const int32_t now = SecondsOfDay();
  int32_t ahead = kInactivityInterval + 1 - ElapsedSeconds(lastActivity, now);
  const int32_t limit = int32_t{gDoor.MinutesLeft} * 60;
  if (limit < kSecondsPerDay) {
    int32_t start = int32_t{gDoor.StartHour} * 3600 + int32_t{gDoor.StartMinute} * 60 +
                    int32_t{gDoor.StartSecond};
    ahead = std::min(ahead, limit - ElapsedSeconds(start, now));
  }
  if (ahead < 1) return;  // due now: the next pass acts on it
  if (KeyWaiting()) return;
  const int32_t at = (now + ahead) % kSecondsPerDay;
  pc::node::IdleUntil(static_cast<uint8_t>(at / 3600), static_cast<uint8_t>(at / 60 % 60),
                      static_cast<uint8_t>(at % 60));
}

uint8_t ReadLocalKey() {
  if (gKeyInput.localKeyReader != nullptr) return gKeyInput.localKeyReader();
  uint8_t key = con::ConReadKey();
  if (key == 0) con::ConReadKey();  // an extended key's scan code: nobody acts on it
  return key;
}

}  // namespace

void SetLocalKeyReader(LocalKeyReader reader) {
  gKeyInput.localKeyReader = reader;
}

void WatchCarrier() {
  if (RemoteMode() && !ComCarrier()) {
    WatchdogExit("Loss of Carrier Detected!  Returning to BBS!", VisitEnd::CarrierLost, false);
  }
}

bool KeyWaiting() {
  if (con::ConKeyPressed()) return true;
  return RemoteMode() && ComCharReady();
}

uint8_t GetKey() {
  for (;;) {
    // A new cycle: at the call, and after every local extended key.
    int32_t lastActivity = SecondsOfDay();
    DrawStatusLine(false);
    int16_t idleCount = 0;

    WatchCarrier();

    while (!KeyWaiting()) {
      // Also while waiting: a caller who hangs up must not hold the node for three minutes.
      WatchCarrier();
      if (ElapsedSeconds(lastActivity, SecondsOfDay()) > kInactivityInterval) {
        DrawStatusLine(false);
        lastActivity = SecondsOfDay();
        ++idleCount;
        if (idleCount == kInactivityLimit) {
          WatchdogExit("Keyboard input time has expired!", VisitEnd::Inactivity, true);
        }
      }
      if (MinutesRemaining() < 1) {
        WatchdogExit("Sorry, your time has expired!", VisitEnd::TimeUsed, true);
      }
      TellNextDeadline(lastActivity);
      if (gDoor.MultitaskerKind != 0) ReleaseTimeSlice();
    }

    // The local key goes first; the received byte waits for the next call.
    if (con::ConKeyPressed()) {
      uint8_t key = ReadLocalKey();
      if (key != 0) return key;
      continue;
    }
    return static_cast<uint8_t>(ComReadByte());
  }
}

int16_t WaitRemoteByte(int16_t seconds) {
  TickBudget budget{TickCount(), static_cast<int16_t>(kTicksPerSecond * seconds)};
  for (;;) {
    if (!ComCarrier()) {
      NoteVisitEnd(VisitEnd::CarrierLost);
      pc::Halt(0);  // quiet: the exit handler sees no carrier either
    }
    if (ComCharReady()) return static_cast<int16_t>(ComReadByte() & 0xFF);
    if (!budget.Spend()) return -1;
  }
}

bool ProbeAnsi() {
  if (!RemoteMode()) return true;
  while (ComCarrier() && ComCharReady()) ComReadByte();
  // The cursor-position request, then backspace-space-backspace over each of its four bytes for
  // a terminal that prints it instead of answering.
  TermWrite("\x1b[6n\x08 \x08\x08 \x08\x08 \x08\x08 \x08");
  int16_t first = WaitRemoteByte(gDoor.BaudRate < 2400 ? 6 : 3);
  if (first != 27) return false;
  while (ComCarrier()) {
    if (WaitRemoteByte(1) == -1) break;
  }
  return true;
}

}  // namespace door
