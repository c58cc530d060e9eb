// What the installed machine keeps at hand for the program's most frequent entry points: the
// count of entries before its next full pass, the interrupt flag, the idle bookkeeping, and the
// serial port and the BIOS data area that a sending program touches for every byte. The port
// bus (devices/ports.h), the interrupt flag (cpu.h) and the tick read (memory.h) serve their
// common case inline from here and leave everything else to the machine; the machine keeps it
// true (machine/). Nothing here is for the program to read or write itself.
#pragma once
#include <cstdint>

#include "platform/core/line_backend.h"

namespace pc {

// The registers of a UART that a sending program reads and writes for every byte, as the UART
// (devices/uart16550.h) holds them.
struct UartHotRegisters {
  LineBackend* backend = nullptr;  // the wire; nullptr: none attached
  uint8_t ier = 0, lcr = 0x03, mcr = 0;
  uint8_t msr = 0;      // line states in bits 4-7, changes in bits 0-3
  uint8_t lsr = 0;  // the line status register, as the receive FIFO leaves it
  bool threPending = false;
  bool controlReported = false;  // the backend has heard the control lines mcr holds
  // A write of this value to the modem control register changes nothing: mcr once the backend
  // has heard its lines, else 0xFF (no value the register takes).
  uint8_t quietMcr = 0xFF;
  // The modem status when reading it changes nothing (a wire, no change bits), else a value
  // with change bits.
  uint8_t quietMsr = 0x0F;
  // A byte written to the data register goes to the wire at once: a wire, the divisor latch
  // off, the transmitter interrupt off.
  bool sendsAtOnce = false;
};

// What the program has looked at of the clock since the machine last waited: the moments at
// which it could see a change, and so the latest an idle wait may last.
enum ClockSeen : uint8_t { kSawTicks = 1, kSawSeconds = 2 };

// Consecutive polls with nothing changing before the machine waits for the host.
constexpr int kIdlePollThreshold = 32;
// A port number no port reaches: the register is not served inline.
constexpr uint32_t kNoInlinePort = 0xFFFF0000u;

// The ports of the inline UART's registers, each compared whole with the port accessed.
struct InlinePorts {
  uint32_t data = kNoInlinePort, lineStatus = kNoInlinePort, modemStatus = kNoInlinePort,
           modemControl = kNoInlinePort;
};

struct EntryState {
  // Entries left before the machine's full pass (the clock, input, the screen, the idle wait,
  // pending interrupts): the entry that takes it below zero makes it. Whatever needs that pass
  // sooner sets it to zero, an interrupt request that may be taken at once included, so the
  // common entry is one decrement and a branch.
  int attention = 0;
  bool interruptsEnabled = true;
  // The interrupt controllers hold a request that is not masked (it may still wait for one in
  // service to end).
  bool requested = false;
  uint8_t clockSeen = 0;  // ClockSeen bits
  // Polls of a status that did not change still allowed before the machine waits for the host;
  // below zero it waits at its next full pass.
  int pollsLeft = kIdlePollThreshold;
  uint64_t activity = 0;  // counts news of any kind
  // The UART served inline: the one the program last used, while nobody logs the ports; none
  // when every port is kNoInlinePort. Its hot registers live here while it is the one (the UART
  // itself works on them here then), so the inline code reaches them without a pointer.
  InlinePorts ports;
  UartHotRegisters uart;
  // The memory page holding the BIOS data area, for the inline tick read; nullptr for none.
  const uint8_t* lowMemory = nullptr;

  // A poll of a status that did not change, and news of any kind (see devices/bus.h).
  void NotePoll() {
    if (--pollsLeft < 0) [[unlikely]]
      attention = 0;
  }
  void NoteActivity() {
    pollsLeft = kIdlePollThreshold;
    ++activity;
  }
};

extern EntryState gEntry;

// The machine's own entry points behind the inline ones, for everything but their common case
// (cold: the inline code is laid out for that case).
namespace entry {
[[gnu::cold]] uint8_t PortIn(uint16_t port);
[[gnu::cold]] void PortOut(uint16_t port, uint8_t value);
// After a byte went to the wire inline: the interrupts its backend's news raised, if any.
[[gnu::cold]] void AfterSend();
[[gnu::cold]] uint16_t PeekW(uint16_t segment, uint16_t offset);
[[gnu::cold]] void EnableInterrupts();
}  // namespace entry

}  // namespace pc
