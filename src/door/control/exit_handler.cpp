// The door's exit handler: a blank closing block and a pause unless the carrier is gone, then
// the serial port is given back and the status rows are cleared. It ends the exit chain.
#include "door/control/exit_handler.h"

#include <string>

#include "console/console.h"
#include "door/comm/serial_driver.h"
#include "door/comm/terminal_output.h"
#include "door/core/door_info.h"
#include "platform/core/node_driver.h"
#include "platform/core/program.h"

namespace door {

void DoorExitHandler() {
  // A set-up failure can leave a speed from the drop file with the port still closed: there is
  // no caller then, so the run counts as local.
  bool remote = RemoteMode() && gComPort.PortOpen;
  if (remote && !ComCarrier()) pc::node::CallerGone();
  if (!remote || ComCarrier()) {
    TermWrite(std::string(11, ' '));
    TermWriteLn(gDoor.ConfigOk ? std::string(30, ' ') : std::string());
    TermWriteLn(std::string(54, ' '));
    TermSetColor(7, 0);
    con::ConDelay(2000);
  }
  TermSetColor(7, 0);
  ComClose();

  con::ConSetAttr(0x07);
  con::ConWindow(1, 24, 80, 25);
  con::ConClrScr();

  // The handlers installed before this one (the utility layer's termination box) do not run.
  pc::SetExitProc(nullptr);
}

}  // namespace door
