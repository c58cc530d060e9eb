// How a typed message line goes into the callers log and the display file.
#include <gtest/gtest.h>

#include <string>

#include "pager/leave_message.h"

namespace {

struct LineCase {
  std::string typed;
  std::string written;
};

TEST(MessageFileLine, EndMarkerBecomesASpaceOtherTextStays) {
  const LineCase cases[] = {
      {"/S", " "},
      {"/s", " "},
      {" /S", " /S"},
      {"/S ", "/S "},
      {"/SAVE", "/SAVE"},
      {"", ""},
      {"Hello, sysop!", "Hello, sysop!"},
  };
  for (const LineCase& c : cases) EXPECT_EQ(tollbell::FileLine(c.typed), c.written) << c.typed;
}

TEST(MessageFileLine, ControlBytesAndDelAreLeftOut) {
  const LineCase cases[] = {
      {"red \x1b[31mtext", "red [31mtext"},
      {"\x1b[2J\x1b[H", "[2J[H"},
      {"bell\x07 tab\x09 nul" + std::string(1, '\0') + "!", "bell tab nul!"},
      {"\x1f\x01\x1a", ""},
      // DEL is what a terminal sends for Backspace, never text.
      {"\x7f" "up\x7f" "date\x7f", "update"},
      // Printable code page 437 above DEL stays: line pieces, accented letters.
      {"\xc4\xba \x82t\xe9\xff", "\xc4\xba \x82t\xe9\xff"},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(tollbell::FileLine(c.typed), c.written);
    EXPECT_EQ(tollbell::FileText(c.typed), c.written);  // the caller's name is cleaned alike
  }
}

TEST(MessageFileLine, OnlyAMessageLineEndsEntry) {
  EXPECT_EQ(tollbell::FileLine("/S"), " ");
  EXPECT_EQ(tollbell::FileText("/S"), "/S");  // a caller named /S keeps the name
}

}  // namespace
