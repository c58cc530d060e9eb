// The I/O port bus of the emulated PC. Unassigned ports read 0xFF and ignore writes.
#pragma once
#include <cstdint>

#include "platform/core/entry_state.h"
#include "platform/devices/uart_hot_registers.h"
#include "platform/devices/uart_registers.h"

namespace pc {

// A sending program reads and writes a few registers of its UART for every byte: the modem
// control register (read back and written with the lines it already has), the line status, the
// modem status without change bits, and the byte itself while the transmitter interrupt is
// off. Those are served here, an entry counted, when nothing is due; every other access, and
// these when something is, takes the machine's full entry.
inline uint8_t PortIn(uint16_t port) {
  EntryState& e = gEntry;
  const InlineUart& in = gInlineUart;
  if (port == in.ports.lineStatus) {
    if (--e.attention >= 0) {
      e.NotePoll();
      return in.registers.Lsr();
    }
  } else if (port == in.ports.modemStatus) {
    const uint8_t msr = in.registers.QuietMsr();  // no change bits to clear
    if (!(msr & uart::kMsrDeltaMask) && --e.attention >= 0) {
      e.NotePoll();
      return msr;
    }
  } else if (port == in.ports.modemControl) {
    if (--e.attention >= 0) return in.registers.Mcr();
  }
  return entry::PortIn(port);
}

inline void PortOut(uint16_t port, uint8_t value) {
  EntryState& e = gEntry;
  InlineUart& in = gInlineUart;
  if (port == in.ports.data) {
    UartHotRegisters& u = in.registers;
    if (u.SendsAtOnce() && --e.attention >= 0) {
      e.NoteActivity();
      u.SetThrePending(true);  // empty again at once; nothing sees it until the interrupt is on
      // Into the backend's room for it (one store), or through Transmit, whose news may have
      // raised an interrupt.
      if (u.Backend()->Send(value) && e.attention <= 0) entry::AfterSend();
      return;
    }
  } else if (port == in.ports.modemControl) {
    if (uint8_t(value & uart::kMcrMask) == in.registers.QuietMcr() && --e.attention >= 0) {
      e.NoteActivity();
      return;  // the lines it has: nothing changes
    }
  }
  entry::PortOut(port, value);
}

// Well-known ports.
constexpr uint16_t kPic1Command = 0x20, kPic1Data = 0x21;
constexpr uint16_t kPic2Command = 0xA0, kPic2Data = 0xA1;
constexpr uint8_t kPicEndOfInterrupt = 0x20;  // OCW2 to a command port: non-specific EOI
constexpr uint16_t kPitChannel2 = 0x42, kPitControl = 0x43, kSpeakerGate = 0x61;
constexpr uint16_t kCgaModeControl = 0x3D8, kCgaStatus = 0x3DA;
// The serial ports: uart_registers.h.

}  // namespace pc
