// Code page 437, the PC's character set, and its Unicode forms: the glyphs the text screen shows
// for each of the 256 codes, the control codes' pictures (smileys, card suits, arrows) included.
#pragma once
#include <cstdint>
#include <string>

namespace pc {

// The Unicode character of a code. Code 0 gives U+0000 (the PC shows it as a blank).
char32_t Cp437ToUnicode(uint8_t code);

// The code whose glyph is that character, or -1 when code page 437 has none.
int UnicodeToCp437(char32_t character);

// UTF-8 bytes of a character.
std::string EncodeUtf8(char32_t character);

}  // namespace pc
