// The first megabyte of the emulated PC's address space: BIOS data area, text video memory.
#pragma once
#include <cstdint>

#include "platform/core/entry_state.h"

namespace pc {

uint8_t PeekB(uint16_t segment, uint16_t offset);
// Little-endian. A read of the tick count is a poll of the clock: the common case, nothing
// due, is served inline from the BIOS data area (its address folds away for the usual
// constant segment and offset).
inline uint16_t PeekW(uint16_t segment, uint16_t offset);
void PokeB(uint16_t segment, uint16_t offset, uint8_t value);
void PokeW(uint16_t segment, uint16_t offset, uint16_t value);
// count words of value from offset on, as a string store (REP STOSW) leaves them.
void FillW(uint16_t segment, uint16_t offset, uint16_t value, uint16_t count);
// count words from words[] stored from offset on, as a string move (REP MOVSW) from the
// program's own memory leaves them: each low byte first, the offset wrapping in the segment.
void MoveW(uint16_t segment, uint16_t offset, const uint16_t* words, uint16_t count);
// count words from fromOffset on copied to toOffset on in the same segment, as a forward string
// move (REP MOVSW with DS = ES) leaves them, also where the two overlap.
void CopyW(uint16_t segment, uint16_t fromOffset, uint16_t toOffset, uint16_t count);

// BIOS data area, segment 0x40: offsets of its fields.
constexpr uint16_t kBiosSegment = 0x40;
constexpr uint32_t kBiosDataAddress = uint32_t(kBiosSegment) << 4;  // linear address
constexpr uint16_t kBiosComPorts = 0x00;       // COM1-COM4 base addresses, a word each
constexpr uint16_t kBiosEquipment = 0x10;      // bits 4-5: 11 = 80x25 monochrome start mode
constexpr uint16_t kBiosMemoryKb = 0x13;       // conventional memory in KiB
constexpr uint16_t kBiosShiftFlags = 0x17;
constexpr uint16_t kBiosKeyHead = 0x1A;        // keyboard buffer: next key to read
constexpr uint16_t kBiosKeyTail = 0x1C;        // keyboard buffer: next free place
constexpr uint16_t kBiosKeyBuffer = 0x1E;      // 16 (character, scan code) words
constexpr uint16_t kBiosKeyBufferEnd = 0x3E;
constexpr uint16_t kBiosVideoMode = 0x49;
constexpr uint16_t kBiosVideoColumns = 0x4A;
constexpr uint16_t kBiosVideoPageBytes = 0x4C;
constexpr uint16_t kBiosVideoPageStart = 0x4E;
constexpr uint16_t kBiosCursorPos = 0x50;      // page 0: column, then row (0-based)
constexpr uint16_t kBiosCursorShape = 0x60;    // end line, then start line
constexpr uint16_t kBiosActivePage = 0x62;
constexpr uint16_t kBiosCrtcPort = 0x63;       // 0x3D4 colour, 0x3B4 monochrome
constexpr uint16_t kBiosModeControl = 0x65;    // last value written to port 0x3D8
constexpr uint16_t kBiosPalette = 0x66;        // last value written to port 0x3D9
constexpr uint16_t kBiosTickCount = 0x6C;      // 32-bit ticks since midnight, 18.2 a second
constexpr uint16_t kBiosMidnightFlag = 0x70;
constexpr uint16_t kBiosKeyBufferStartPtr = 0x80;  // where the keyboard buffer lies (offsets)
constexpr uint16_t kBiosKeyBufferEndPtr = 0x82;
constexpr uint16_t kBiosLastRow = 0x84;        // rows on the screen less one

constexpr uint16_t kColorTextSegment = 0xB800;
constexpr uint16_t kMonoTextSegment = 0xB000;

inline uint16_t PeekW(uint16_t segment, uint16_t offset) {
  EntryState& e = gEntry;
  constexpr uint32_t tick = kBiosDataAddress + kBiosTickCount;
  const uint32_t address = ((uint32_t(segment) << 4) + offset) & 0xFFFFF;
  // A word that overlaps the count's four bytes, wholly in the data area's page. Without an
  // installed machine the entry count is never above zero, so lowMemory is not read then.
  if (address - (tick - 1) <= 4 && --e.attention >= 0) {
    e.NotePoll();
    e.clockSeen |= kSawTicks;
    return uint16_t(e.lowMemory[address] | (e.lowMemory[address + 1] << 8));
  }
  return entry::PeekW(segment, offset);
}

}  // namespace pc
