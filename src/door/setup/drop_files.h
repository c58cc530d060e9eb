// Readers of the eight drop-file kinds a BBS writes before it starts a door.
#pragma once
#include <string>

namespace door {

void ReadDoorSys();
void ReadPcboardSys();
void ReadSfdoorsDat();
void ReadDorinfoDef();
void ReadCallinfoBbs();
void ReadTribbsSys();
void ReadChainTxt();
// DOOR32.SYS; a caller's socket or serial device it names is left in the door record
// (HandedLineKind, HandedLineHandle) for the start-up to attach to COM1.
void ReadDoor32Sys();
// The end of a start-up whose handed-over line could not be attached (error: the DOS error
// number, which becomes the exit code).
[[noreturn]] void ReportHandedLineRefused(int error);

bool CanOpenFile(const std::string& name);
void TrimBlanks(std::string& s);

}  // namespace door
