// Readers of the seven drop-file kinds a BBS writes before it starts a door.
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

bool CanOpenFile(const std::string& name);
void TrimBlanks(std::string& s);

}  // namespace door
