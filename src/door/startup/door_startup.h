// Start-up of the door: command line, the door's lines of the configuration file, the local
// logon or the drop file, the serial port, the start time and the status line.
#pragma once
#include <string>

#include "door/core/door_info.h"

namespace door {

void DoorStartup();
// Without askLogonName a local logon is only noted, its name not asked (a check of the set-up).
void ReadDoorConfig(bool askLogonName = true);
// The second command-line argument as the serial port's interrupt line; 0 to 15 or the end.
void ReadIrqOverride();
// The command line asks for a local logon: its second argument is /L (any case).
bool LocalLogonRequested();
std::string FirstNameOf(const std::string& userName);

}  // namespace door
