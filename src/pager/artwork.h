// Tollbell's block-letter pictures: three rows of code page 437 line characters each.
#pragma once
#include <array>
#include <string>

namespace tollbell {

using Picture = std::array<std::string, 3>;  // top, middle, bottom row

const Picture& TollbellLogo();       // 23 columns: the program's name in the menu header
const Picture& BulletinTitle();      // 39 columns: SYSOP BULLETIN in the bulletin header
const Picture& PagingBanner();       // 33 columns: PAGING SYSOP
const Picture& SorryBanner();        // 15 columns: SORRY
const Picture& NotInBanner();        // 53 columns: THE SYSOP IS NOT IN
const Picture& NoBulletinsBanner();  // 60 columns: NO BULLETINS AVAILABLE

// A picture of a text in the door's block letters: capitals as drawn below, "o" a narrow O,
// each space one blank column. Letters touch; their shapes keep them apart.
Picture Letter3(const std::string& text);

}  // namespace tollbell
