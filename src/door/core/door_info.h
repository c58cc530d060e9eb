// The door record: who the caller is, how the caller is connected, how long the caller may stay
// and where the BBS keeps its files. One record for the whole run.
#pragma once
#include <cstdint>
#include <string>

namespace door {

struct DoorInfo {
  std::string UserName;
  std::string FirstName;
  std::string DoorName;
  std::string CallerLocation;
  std::string CallerPhone;
  bool AnsiEnabled = true;
  int16_t SecurityLevel = 0;
  int32_t BaudRate = 0;
  int16_t MinutesLeft = 60;
  std::string BbsName;
  std::string SysopName;
  int32_t LockedBaud = 0;
  std::string DropPath;
  std::string UserAlias;
  bool ErrorCorrected = false;
  int16_t NodeNumber = 1;
  int16_t IrqOverride = 0;
  bool ConfigOk = false;
  int16_t ComPortNumber = 0;
  // What DOOR32.SYS says of the caller's connection, settled by the start-up once it knows
  // whether the port already has a line: its comm type (0 at the console, 1 a serial device,
  // 2 a telnet socket), the handle of that connection and the caller's speed on a line.
  bool LineFromDropFile = false;
  int32_t HandedCommType = 0;
  int32_t HandedLineHandle = 0;
  int32_t HandedLineSpeed = 0;
  uint16_t StartHour = 0, StartMinute = 0, StartSecond = 0;
  uint16_t MultitaskerKind = 0;
};
extern DoorInfo gDoor;

// Remote mode: a caller is connected at a non-zero speed. In local mode (speed 0) nothing is
// sent to or read from the serial port.
inline bool RemoteMode() { return gDoor.BaudRate != 0; }

enum class BbsType { Gap, Pcboard, Spitfire, Rbbs, Wildcat, Tribbs, Wwiv, Door32 };

}  // namespace door
