// The first megabyte of the emulated PC's address space: BIOS data area, text video memory.
#pragma once
#include <cstdint>

namespace pc {

uint8_t PeekB(uint16_t segment, uint16_t offset);
uint16_t PeekW(uint16_t segment, uint16_t offset);  // little-endian
void PokeB(uint16_t segment, uint16_t offset, uint8_t value);
void PokeW(uint16_t segment, uint16_t offset, uint16_t value);

// BIOS data area, segment 0x40.
constexpr uint16_t kBiosSegment = 0x40;
constexpr uint16_t kBiosEquipment = 0x10;      // bits 4-5: 11 = 80x25 monochrome start mode
constexpr uint16_t kBiosVideoMode = 0x49;
constexpr uint16_t kBiosCursorPos = 0x50;      // page 0: column, then row (0-based)
constexpr uint16_t kBiosCursorShape = 0x60;    // end line, then start line
constexpr uint16_t kBiosModeControl = 0x65;    // last value written to port 0x3D8
constexpr uint16_t kBiosTickCount = 0x6C;      // 32-bit ticks since midnight, 18.2 a second
constexpr uint16_t kBiosMidnightFlag = 0x70;

constexpr uint16_t kColorTextSegment = 0xB800;
constexpr uint16_t kMonoTextSegment = 0xB000;

}  // namespace pc
