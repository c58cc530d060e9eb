// The serial port driver: the door drives an 8250/16550 UART at the register level, fills a
// receive ring from its interrupt handler and sends with CTS and XON/XOFF flow control.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/core/cpu.h"

namespace door {

struct ComPort {
  uint16_t BaseAddress = 0;
  uint16_t IntVector = 0;
  uint16_t PicMask = 0;
  uint16_t PicBase = 0;
  uint16_t SecondPic = 0;
  pc::InterruptHandler SavedVector = nullptr;
  bool PortOpen = false;
  uint8_t CtsFlow = 1;
  uint8_t XonXoff = 1;
  uint8_t XoffHold = 0;
};

struct RxRing {
  uint8_t Data[1024] = {};
  uint16_t ReadIndex = 0;
  uint16_t WriteIndex = 0;
};

extern ComPort gComPort;
extern RxRing gRxRing;

// Plugs a host handle the BBS named into a serial port that has no line yet (the port comes
// before ComOpen): kind is pc::kAttachSerialDevice or pc::kAttachTelnetSocket, port 1-4.
// Returns 0 when the port has a line now (attached, or one the machine was set up with), or
// the DOS error number when the handle is not an open connection of that kind.
int ComAttachLine(int16_t port, uint8_t kind, int32_t handle);
// Whether serial port 1-4 has a line: one the machine was set up with, or one attached.
bool ComHasLine(int16_t port);
void ComOpen(int16_t port);
void ComClose();
void ComConfigure(int32_t speed, int16_t dataBits, int16_t parity, int16_t stopBits);
void ComSetSpeed(int32_t speed);
void ComSetLine(int16_t dataBits, int16_t parity, int16_t stopBits);
void ComSetFifo(int16_t level);
bool ComCharReady();
uint16_t ComReadByte();
void ComSendByte(uint8_t b);
// The bytes of s in order, each exactly as ComSendByte sends it.
void ComSendBytes(std::string_view s);
bool ComCarrier();
void ComInterrupt();

}  // namespace door
