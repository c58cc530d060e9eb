// The block letters, drawn mostly with double verticals and single horizontals, to match the
// double-line menu box. The glyphs are written here in Unicode for legibility and turned into
// code page 437 bytes when a picture is built.
#include "pager/artwork.h"

#include <cstring>

namespace tollbell {

namespace {

struct Glyph {
  char letter;
  const char* rows[3];
};

// Most letters are three columns wide and I is one; V is four, so that its point can sit
// between two steps. Every letter keeps its horizontal strokes off its outer edges, or ends them
// in a corner, so that letters can stand side by side without a blank column between them.
// N takes double corners, so that its diagonal stands out between the two stems.
// clang-format off
constexpr Glyph kGlyphs[] = {
    {'A', {"╓─╖", "╟─╢", "╨ ╨"}},
    {'B', {"╓╖ ", "╟╨╖", "╙─╜"}},
    {'E', {"╓─╖", "╟─ ", "╙─╜"}},
    {'G', {"╓─╖", "║ ┬", "╙─╜"}},
    {'H', {"╥ ╥", "╟─╢", "╨ ╨"}},
    {'I', {"╥", "║", "╨"}},
    {'L', {"╥  ", "║  ", "╙─╜"}},
    {'N', {"╔╗╥", "║║║", "╨╚╝"}},
    {'O', {"╓─╖", "║ ║", "╙─╜"}},
    {'o', {"╓╖", "║║", "╙╜"}},
    {'P', {"╓─╖", "╟─╜", "╨  "}},
    {'R', {"╓─╖", "╟╥╜", "╨╙─"}},
    {'S', {"╓─╖", "╙─╖", "╙─╜"}},
    {'T', {"╓╥╖", " ║ ", " ╨ "}},
    {'U', {"╥ ╥", "║ ║", "╙─╜"}},
    {'V', {"╥  ╥", "╙╖╓╜", " ╙╜ "}},
    {'Y', {"╥ ╥", "╙╥╜", " ╨ "}},
    {' ', {" ", " ", " "}},
};
// clang-format on

struct Cp437Piece {
  const char* utf8;
  char cp437;
};

constexpr Cp437Piece kPieces[] = {
    {"─", '\xc4'}, {"│", '\xb3'}, {"┬", '\xc2'}, {"║", '\xba'}, {"╓", '\xd6'}, {"╖", '\xb7'},
    {"╙", '\xd3'}, {"╜", '\xbd'}, {"╟", '\xc7'}, {"╢", '\xb6'}, {"╥", '\xd2'}, {"╨", '\xd0'},
    {"╔", '\xc9'}, {"╗", '\xbb'}, {"╚", '\xc8'}, {"╝", '\xbc'},
};

// Unicode text of the pieces above (and plain ASCII) to code page 437 bytes.
std::string ToCp437(const char* utf8) {
  std::string out;
  while (*utf8 != '\0') {
    if (static_cast<unsigned char>(*utf8) < 0x80) {
      out.push_back(*utf8++);
      continue;
    }
    bool known = false;
    for (const Cp437Piece& piece : kPieces) {
      std::size_t n = std::strlen(piece.utf8);
      if (std::strncmp(utf8, piece.utf8, n) == 0) {
        out.push_back(piece.cp437);
        utf8 += n;
        known = true;
        break;
      }
    }
    if (!known) ++utf8;  // not a drawing piece of this font: left out
  }
  return out;
}

const Glyph* FindGlyph(char letter) {
  for (const Glyph& glyph : kGlyphs) {
    if (glyph.letter == letter) return &glyph;
  }
  return nullptr;
}

}  // namespace

Picture Letter3(const std::string& text) {
  Picture picture;
  for (char letter : text) {
    const Glyph* glyph = FindGlyph(letter);
    if (glyph == nullptr) continue;
    for (int row = 0; row < 3; ++row) picture[row] += ToCp437(glyph->rows[row]);
  }
  return picture;
}

const Picture& TollbellLogo() {
  static const Picture picture = Letter3("ToLLBELL");
  return picture;
}

const Picture& BulletinTitle() {
  static const Picture picture = Letter3("SYSOP  BULLETIN");
  return picture;
}

const Picture& PagingBanner() {
  static const Picture picture = Letter3("PAGING  SYSOP");
  return picture;
}

const Picture& SorryBanner() {
  static const Picture picture = Letter3("SORRY");
  return picture;
}

const Picture& NotInBanner() {
  static const Picture picture = Letter3("THE   SYSOP   IS   NOT   IN");
  return picture;
}

const Picture& NoBulletinsBanner() {
  static const Picture picture = Letter3("No  BULLETINS  AVAILABLE");
  return picture;
}

}  // namespace tollbell
