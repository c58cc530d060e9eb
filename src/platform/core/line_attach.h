// The emulated PC's serial line attach service, int 14h AH=E0h, as a communications driver
// would offer it: a program that learns a host handle for its caller only once it runs (from a
// drop file) plugs that handle into a serial port before it opens the port.
//
//   AH = E0h, AL = the handle's kind (below), BX = the handle, DX = the port (0 = COM1).
//   Returns, carry clear: AX = 0 the line is attached; AX = kAttachKept the port already has a
//   line that the machine's own settings attached, which stays.
//   Carry set: AX = 1 (invalid function) for an unknown kind or port, AX = 6 (invalid handle)
//   when the handle is not an open connection or device of that kind.
//
//   AH = E1h, DX = the port (0 = COM1): whether the port has a line. Returns, carry clear:
//   AX = 1 a line is attached (the machine's settings put it there, or an earlier E0h call),
//   AX = 0 none. Carry set: AX = 1 (invalid function) for an unknown port.
#pragma once
#include <cstdint>

namespace pc {

constexpr uint8_t kSerialServicesInterrupt = 0x14;
constexpr uint8_t kAttachLineFunction = 0xE0;
constexpr uint8_t kLineQueryFunction = 0xE1;
constexpr uint8_t kAttachSerialDevice = 1;  // an open serial device
constexpr uint8_t kAttachTelnetSocket = 2;  // a connected socket that speaks telnet
constexpr uint16_t kAttachKept = 1;

}  // namespace pc
