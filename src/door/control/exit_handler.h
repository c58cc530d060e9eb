// The door's exit handler: closing block, serial port closed, status rows cleared.
#pragma once

namespace door {

void DoorExitHandler();

}  // namespace door
