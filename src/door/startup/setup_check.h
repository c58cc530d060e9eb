// A look at what a start would do, for the sysop before a caller comes (tollbell --check): the
// command line, the configuration and the drop file read as the start-up reads them.
#pragma once
#include <string>
#include <vector>

namespace door {

// Runs as the program in place of the door: reads as DoorStartup does, up to and without the
// opening of the serial port; a local logon's name is not asked and nothing is drawn. A failure
// ends the program as it ends a start. Gives one line of text (code page 437) for each thing
// the door would use.
std::vector<std::string> CheckDoorSetup();

}  // namespace door
