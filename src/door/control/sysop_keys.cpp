// The sysop's keys at the local keyboard. An extended key is read whole and looked up in one
// table; a key that is not there is dropped.
#include "door/control/sysop_keys.h"

#include "console/console.h"
#include "door/control/chat.h"
#include "door/control/dos_shell.h"
#include "door/control/status_line.h"
#include "door/core/door_info.h"
#include "door/core/sysop_log.h"
#include "platform/core/program.h"

namespace door {

namespace {

constexpr int16_t kTimeStep = 5;  // minutes per F6 or F7

void TakeFiveMinutes() {
  gDoor.MinutesLeft = static_cast<int16_t>(gDoor.MinutesLeft - kTimeStep);
  DrawStatusLine(false);
}

void GiveFiveMinutes() {
  gDoor.MinutesLeft = static_cast<int16_t>(gDoor.MinutesLeft + kTimeStep);
  DrawStatusLine(false);
}

[[noreturn]] void EndDoor() {
  NoteVisitEnd(VisitEnd::Sysop);
  pc::Halt(0);
}

// A chat that is already running is not opened a second time inside itself.
void OpenChat() {
  if (!gChat.ChatActive) ChatMode(HandleLocalKey);
}

void FlipStatusHelp() {
  gStatusLine.StatusHelpShown = !gStatusLine.StatusHelpShown;
  DrawStatusLine(true);
}

struct SysopKey {
  uint8_t scan;
  void (*action)();
};

constexpr SysopKey kSysopKeys[] = {
    {kScanAltD, DropToDos},
    {kScanF6, TakeFiveMinutes},
    {kScanF7, GiveFiveMinutes},
    {kScanF9, EndDoor},
    {kScanF10, OpenChat},
    {kScanHome, FlipStatusHelp},
};

}  // namespace

uint8_t HandleLocalKey() {
  uint8_t key = con::ConReadKey();
  if (key != 0) return key;
  uint8_t scan = con::ConReadKey();
  for (const SysopKey& sysopKey : kSysopKeys) {
    if (sysopKey.scan == scan) {
      sysopKey.action();
      break;
    }
  }
  return 0;
}

void HandleLogonKey(uint8_t scan) {
  if (scan == kScanF9) EndDoor();
}

}  // namespace door
