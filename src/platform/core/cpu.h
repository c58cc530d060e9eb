// The CPU as a DOS program sees it: the interrupt flag, the interrupt vector table and software
// interrupts into the BIOS, DOS and multitasker services of the emulated PC.
#pragma once
#include <cstdint>

#include "platform/core/entry_state.h"

namespace pc {

// Registers of a software interrupt call. Byte halves are reached through the accessors.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, flags = 0;

  uint8_t al() const { return uint8_t(ax & 0xFF); }
  uint8_t ah() const { return uint8_t(ax >> 8); }
  uint8_t bl() const { return uint8_t(bx & 0xFF); }
  uint8_t bh() const { return uint8_t(bx >> 8); }
  uint8_t cl() const { return uint8_t(cx & 0xFF); }
  uint8_t ch() const { return uint8_t(cx >> 8); }
  uint8_t dl() const { return uint8_t(dx & 0xFF); }
  uint8_t dh() const { return uint8_t(dx >> 8); }
  void set_al(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
  void set_ah(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
  void set_bh(uint8_t v) { bx = uint16_t((bx & 0x00FF) | (v << 8)); }
  void set_cl(uint8_t v) { cx = uint16_t((cx & 0xFF00) | v); }
  void set_ch(uint8_t v) { cx = uint16_t((cx & 0x00FF) | (v << 8)); }
  void set_dl(uint8_t v) { dx = uint16_t((dx & 0xFF00) | v); }
  void set_dh(uint8_t v) { dx = uint16_t((dx & 0x00FF) | (v << 8)); }
};

constexpr uint16_t kCarryFlag = 0x0001;
constexpr uint16_t kZeroFlag = 0x0040;

// A hardware interrupt handler. It runs with interrupts disabled and must end the interrupt at
// the interrupt controller itself, as on the real machine.
using InterruptHandler = void (*)();

// CLI
inline void DisableInterrupts() { gEntry.interruptsEnabled = false; }
// STI; pending interrupts are delivered here. The common case, no request and nothing due,
// sets the flag and counts the entry.
inline void EnableInterrupts() {
  EntryState& e = gEntry;
  e.interruptsEnabled = true;
  if (e.requested || --e.attention < 0) entry::EnableInterrupts();
}
bool InterruptsEnabled();

InterruptHandler GetIntVec(uint8_t vector);  // DOS function 35h
void SetIntVec(uint8_t vector, InterruptHandler handler);  // DOS function 25h

// Software interrupt: 10h video BIOS, 15h (DESQview), 16h keyboard BIOS, 21h DOS, 2Fh multiplex.
// Functions the emulated PC does not provide leave the registers as they were, as an absent
// service would.
void Intr(uint8_t number, Regs& regs);

// HLT followed by the signature bytes 35h CAh, with AX = 1 and DX = 0: the OS/2 2.1 DOS box's
// idle call. On any other host it waits for the next interrupt, as a plain HLT does.
void HaltWithOs2Signature();

}  // namespace pc
