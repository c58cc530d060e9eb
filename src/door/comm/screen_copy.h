// Copies of rectangles of the text screen between video memory and a buffer, and the repainting
// of a saved screen on both sides, which the shell and the chat use when they give it back.
#pragma once
#include <array>
#include <cstdint>

namespace door {

// A whole local screen as the screen copies keep it: 80x25 cells of character, then attribute.
using WholeScreen = std::array<uint8_t, 4000>;

// Whole-screen coordinates, 1-based. A rectangle that is reversed or leaves 80x25 is refused:
// nothing is copied and false is returned.
bool SaveScreenRegion(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* buffer);
bool RestoreScreenRegion(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const uint8_t* buffer);

// Repaints rows 1-23 of a saved screen with TermWrite, so that the caller gets the same bytes.
void ReplayScreen(const WholeScreen& copy);

}  // namespace door
