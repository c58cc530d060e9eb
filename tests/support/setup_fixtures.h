// Fixtures for the door set-up tests: text files as DOS writes them, a complete DOOR.SYS, and
// the local screen's rows without their trailing blank cells.
#pragma once
#include <string>
#include <vector>

#include "support/sim_pc.h"

namespace tbtest {

// The lines, each ended by CR LF.
std::string DosLines(const std::vector<std::string>& lines);

// A DOOR.SYS of all 38 lines: COM2 at 2400, node 3, "John Q Public" from "Springfield, IL",
// phone "555-1234", level 110, 45 minutes, GR, alias "Johnny", error-correcting.
std::vector<std::string> DoorSysLines();

// A row of the local screen with trailing blanks (and never-written cells) removed.
std::string ScreenRow(const SimPc& pc, int row);

}  // namespace tbtest
