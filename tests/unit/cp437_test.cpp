/*
 * Checks the code page 437 conversions in both directions and the UTF-8 encoder, using chosen
 * glyphs, all 256 codes and characters outside the page.
 */
#include "platform/host/codepage/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct Glyph {
  int code;
  const char* utf8;
};

TEST(Cp437, GlyphsTheDoorsScreensUse) {
  // Control codes are expected as pictures: 0x0D gives a note, not a carriage return.
  const Glyph glyphs[] = {
      {0xC9, "╔"}, {0xBB, "╗"}, {0xC8, "╚"}, {0xBC, "╝"}, {0xCD, "═"}, {0xBA, "║"},
      {0xDA, "┌"}, {0xBF, "┐"}, {0xC0, "└"}, {0xD9, "┘"}, {0xC4, "─"}, {0xB3, "│"},
      {0xFE, "■"}, {0xDB, "█"}, {0xB0, "░"}, {0xB1, "▒"}, {0xB2, "▓"}, {0x7F, "⌂"},
      {0x01, "☺"}, {0x02, "☻"}, {0x03, "♥"}, {0x09, "○"}, {0x0D, "♪"}, {0x1B, "←"},
      {0x82, "é"}, {0x9C, "£"}, {0xE1, "ß"}, {0xFA, "·"}, {0x41, "A"}, {0x20, " "},
  };
  for (const Glyph& g : glyphs) {
    EXPECT_EQ(pc::EncodeUtf8(pc::Cp437ToUnicode(static_cast<uint8_t>(g.code))), g.utf8)
        << std::hex << g.code;
  }
}

TEST(Cp437, EveryCodeRoundTrips) {
  std::set<char32_t> seen;
  // An int counter, because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int code = 0; code < 256; ++code) {
    char32_t u = pc::Cp437ToUnicode(static_cast<uint8_t>(code));
    // A repeated character would leave the reverse lookup two codes to choose from.
    EXPECT_TRUE(seen.insert(u).second)
        << "two codes share U+" << std::hex << static_cast<uint32_t>(u);
    EXPECT_EQ(pc::UnicodeToCp437(u), code) << std::hex << code;
  }
}

TEST(Cp437, CharactersWithoutAPcForm) {
  EXPECT_EQ(pc::UnicodeToCp437(0x20AC), -1);  // euro sign
  EXPECT_EQ(pc::UnicodeToCp437(0x00E3), -1);  // a with tilde
  EXPECT_EQ(pc::UnicodeToCp437(0x1F600), -1);
}

TEST(Cp437, Utf8Encoding) {
  EXPECT_EQ(pc::EncodeUtf8(0x41), "A");
  // One value per encoded length, 1 to 4 bytes; here 0xE9 splits into 00011 and 101001, giving C3
  // A9.
  EXPECT_EQ(pc::EncodeUtf8(0xE9), "\xc3\xa9");
  EXPECT_EQ(pc::EncodeUtf8(0x2554), "\xe2\x95\x94");
  EXPECT_EQ(pc::EncodeUtf8(0x1F600), "\xf0\x9f\x98\x80");
}

}  // namespace
