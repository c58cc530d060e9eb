// InputLine: typing starts from an empty line, Enter ends it, Backspace (or DEL) takes back one
// character and rubs it out on the screen (backspace, blank, backspace), and keys past the maximum
// are dropped without echo.
#include <gtest/gtest.h>

#include <string>

#include "door/control/line_input.h"
#include "support/door_scenario.h"
#include "support/pager_fixtures.h"

namespace {

struct LineCase {
  const char* what;
  std::string keys;  // typed by the caller
  int16_t maxLength;
  std::string line;  // the result
  std::string echo;  // what the caller got back
};

const std::string kLineEnd = "\x1b[0;37;40m\r\n\x1b[0;37;40m";

TEST(InputLine, TypingEditingAndTheLimit) {
  const LineCase cases[] = {
      {"Enter on an empty line", "\r", 10, "", kLineEnd},
      {"plain text", "Hi there\r", 10, "Hi there", "Hi there" + kLineEnd},
      {"Backspace on an empty line echoes nothing",
       "\x08\x08"
       "a\r",
       10, "a", "a" + kLineEnd},
      {"Backspace rubs the character out",
       "abc\x08\x08"
       "d\r",
       10, "ad",
       "abc\x08 \x08\x08 \x08"
       "d" +
           kLineEnd},
      {"DEL is Backspace, with the same echo", "calx\x7fl me\r", 20, "call me",
       "calx\x08 \x08l me" + kLineEnd},
      {"DEL on an empty line echoes nothing",
       "\x7f"
       "a\x7f\x7f"
       "b\r",
       10, "b",
       "a\x08 \x08"
       "b" +
           kLineEnd},
      {"keys past the maximum are dropped silently", "abcdef\r", 4, "abcd", "abcd" + kLineEnd},
      {"Backspace frees a place again", "abcdef\x08xy\r", 4, "abcx", "abcd\x08 \x08x" + kLineEnd},
      {"a maximum of 0 means 80", std::string(85, 'z') + "\r", 0, std::string(80, 'z'),
       std::string(80, 'z') + kLineEnd},
      {"a negative maximum means 80", std::string(81, 'q') + "\r", -5, std::string(80, 'q'),
       std::string(80, 'q') + kLineEnd},
      // The echoed sequence takes effect, and the line end puts its colour back.
      {"control bytes and ESC are taken as typed", "a\x1b[1m\x01\r", 10, "a\x1b[1m\x01",
       "a\x1b[1m\x01\x1b[0;37;40m\r\n\x1b[0;1;37;40m"},
  };
  for (const LineCase& c : cases) {
    tbtest::DoorScenario s(tbtest::RemotePagerRun());
    s.line().BytesAt(1000, c.keys);
    std::string line = "old content";
    std::string echo;
    s.Run([&] {
      std::size_t before = s.CallerReceived().size();
      door::InputLine(line, c.maxLength);
      echo = s.CallerReceived().substr(before);
    });
    EXPECT_EQ(line, c.line) << c.what;
    EXPECT_EQ(echo, c.echo) << c.what;
  }
}

TEST(InputLine, TheLocalScreenErasesOnBackspace) {
  tbtest::DoorScenario s(tbtest::LocalPagerRun());
  tbtest::TypeLogonName(s, "Sam");
  s.host().TextAt(1000, "abc\x08\x08");
  s.host().TextAt(1100, "\r");
  std::string line;
  tbtest::ScreenCopy screen;
  int row = 0;
  s.Run([&] {
    row = s.CursorRow();
    door::InputLine(line, 10);
    screen = tbtest::CopyScreen(s);
  });
  EXPECT_EQ(line, "a");
  EXPECT_EQ(screen.Text(1, row, 3), "a  ");
}

}  // namespace
