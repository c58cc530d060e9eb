// Readers of the eight drop-file kinds a BBS writes before it starts a door.
#pragma once
#include <cstdint>
#include <string>

namespace door {

void ReadDoorSys();
void ReadPcboardSys();
void ReadSfdoorsDat();
void ReadDorinfoDef();
void ReadCallinfoBbs();
void ReadTribbsSys();
void ReadChainTxt();
// DOOR32.SYS. What it says of the caller's connection is left in the door record
// (LineFromDropFile, HandedCommType, HandedLineHandle, HandedLineSpeed) for the start-up to
// settle against the port's wiring.
void ReadDoor32Sys();
// The kind of line DOOR32.SYS's comm type names: pc::kAttachSerialDevice or
// pc::kAttachTelnetSocket, 0 for a caller at the console; an unknown comm type is reported and
// ends the program.
uint8_t Door32LineKind();
// The ends of a start-up whose DOOR32.SYS connection cannot be used: a negative handle (the BBS
// passed none), or a handle that could not be attached (error: the DOS error number, which
// becomes the exit code).
[[noreturn]] void ReportNoConnectionHanded();
[[noreturn]] void ReportHandedLineRefused(int error);

bool CanOpenFile(const std::string& name);
// The DOS error of that open (0 when it opens): 4 (too many open files) is no missing file.
int OpenForReadingError(const std::string& name);
void TrimBlanks(std::string& s);

}  // namespace door
