// The frame shared by the menu and the bulletin: a chain border around a block-letter logo in
// the header (rows 2 to 8) and a double-line box below it (rows 10 to 22).
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace tollbell {

struct LogoRow {
  int16_t column;  // first column of the row's text
  int16_t color;   // PC colour 0-15, on black
  std::string text;
};
using Logo = std::array<LogoRow, 3>;  // rows 4, 5 and 6

// Clears the screen and draws the frame with the logo; the inside of the box is not written.
void DrawFrame(const Logo& logo);

// Wipes the inside of the box: row 12 in the current colour, rows 13 to 21 in white on black.
void BlankBoxInterior();

}  // namespace tollbell
