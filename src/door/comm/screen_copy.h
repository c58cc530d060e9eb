// Copies of rectangles of the text screen between video memory and a buffer.
#pragma once
#include <cstdint>

namespace door {

// Whole-screen coordinates, 1-based. A rectangle that is reversed or leaves 80x25 is refused:
// nothing is copied and false is returned.
bool SaveScreenRegion(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* buffer);
bool RestoreScreenRegion(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const uint8_t* buffer);

}  // namespace door
