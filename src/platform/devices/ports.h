// The I/O port bus of the emulated PC. Unassigned ports read 0xFF and ignore writes.
#pragma once
#include <cstdint>

namespace pc {

uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);

// Well-known ports.
constexpr uint16_t kPic1Command = 0x20, kPic1Data = 0x21;
constexpr uint16_t kPic2Command = 0xA0, kPic2Data = 0xA1;
constexpr uint8_t kPicEndOfInterrupt = 0x20;  // OCW2 to a command port: non-specific EOI
constexpr uint16_t kPitChannel2 = 0x42, kPitControl = 0x43, kSpeakerGate = 0x61;
constexpr uint16_t kCgaModeControl = 0x3D8, kCgaStatus = 0x3DA;
// The serial ports: uart_registers.h.

}  // namespace pc
