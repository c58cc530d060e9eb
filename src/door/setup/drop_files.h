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
// DOOR32.SYS; a caller's socket or serial device it names is attached to COM1 at once.
void ReadDoor32Sys();

bool CanOpenFile(const std::string& name);
void TrimBlanks(std::string& s);

}  // namespace door
