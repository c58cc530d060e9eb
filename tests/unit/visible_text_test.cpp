/*
 * Checks that pc::VisibleText turns terminal control bytes into printable text while leaving
 * ordinary UTF-8 alone. A table pins exact spellings, then a sweep over every byte value checks
 * that no control survives in the output.
 */
#include "platform/host/console/visible_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(VisibleTextTest, MakesEveryControlVisible) {
  struct Case {
    std::string text, shown;
  };
  // Controls below 0x20 appear as a caret and the byte plus 0x40, so 0x1B becomes ^[. Literals are
  // split before "2J" because a hex escape would swallow the 2. The NUL case passes its length, or
  // the string would end at "a".
  const Case cases[] = {
      {"Joe Caller", "Joe Caller"},
      {"", ""},
      {std::string("a\0b", 3), "a^@b"},
      {"\x1b]0;owned\x07", "^[]0;owned^G"},          // a title
      {"\x1b]52;c;aGk=\x1b\\", "^[]52;c;aGk=^[\\"},  // the clipboard
      {"\x1b[2J\r\n\t\b", "^[[2J^M^J^I^H"},
      {"del\x7f", "del^?"},
      {"\xc2\x9b"
       "2J",
       "\\xC2\\x9B2J"},  // CSI as a C1 code point
      {"\x9b"
       "2J\xff",
       "\\x9B2J\\xFF"},  // stray bytes
      {"\xe2\x96\xa0 Fran\xc3\xa7ois \xf0\x9f\x94\x94",
       "\xe2\x96\xa0 Fran\xc3\xa7ois \xf0\x9f\x94\x94"},
      {"\xc0\xaf", "\\xC0\\xAF"},           // an overlong slash
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},  // a surrogate
      {"\xe2\x96", "\\xE2\\x96"},           // cut short
  };
  for (const Case& c : cases) EXPECT_EQ(pc::VisibleText(c.text), c.shown) << c.shown;
}

TEST(VisibleTextTest, NothingShownCanStartAnEscape) {
  std::string every;
  for (int byte = 0; byte < 256; ++byte) every += char(byte);
  // In ascending order no lead byte is followed by a continuation byte, so the high bytes are all
  // stray; only the last four form valid C1 code points.
  std::string shown = pc::VisibleText(every + every.substr(0x80) + "\xc2\x80\xc2\x9f");
  for (char c : shown) {
    // Where char is signed, bytes from 0x80 up would compare as negative and fail the test below
    // 0x20.
    uint8_t byte = uint8_t(c);
    EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << int(byte);
  }
  EXPECT_EQ(shown.find("\xc2\x80"), std::string::npos);
  EXPECT_EQ(shown.find("\xc2\x9f"), std::string::npos);
}

}  // namespace
