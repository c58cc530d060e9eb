// The text-file reading rules, files with LF, CR LF and CR line ends in any mix, numbers with a
// decimal fraction, the text-to-number conversion and upper-casing.
#include "door/setup/text_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "support/fresh_door.h"
#include "support/sim_pc.h"
#include "support/temp_dir.h"

namespace {

using door::ReadNumberField;
using door::ReadStringField;
using door::TextReader;

// One read of a case and what it must give.
struct Str {
  std::string expected;
};
struct Num {
  // A number that fails and one read at the end of the file both give 0, so the value alone cannot
  // tell them apart; readError in ReadCase does.
  int32_t expected;
};
struct Skip {
  int lines;
};
struct Whole {  // a number field that may carry a decimal fraction
  int32_t expected;
};
using Read = std::variant<Str, Num, Skip, Whole>;

// The reads run in order on one open reader, and each starts where the one before it stopped. The
// name becomes part of the gtest name, so it may hold only letters, digits and underscores and
// must be unique in its list.
struct ReadCase {
  const char* name;
  std::string content;
  std::vector<Read> reads;
  bool readError;  // the close check reports an error
};

std::string Repeat(char c, std::size_t n) {
  return std::string(n, c);
}

const std::vector<ReadCase>& Cases() {
  // In the Ctrl-Z case the literal is split after \x1a because a hex escape takes in every hex
  // digit that follows, and c and d are hex digits. Its final Num{0} shows that the 7 behind the
  // Ctrl-Z is not reached. In ErrorSticks the 5 and the text are well formed, yet they read as 0
  // and empty, because the x before them has failed.
  static const std::vector<ReadCase> cases = {
      {"CrEndsLine", "ab\rcd\r", {Str{"ab"}, Str{"cd"}, Str{""}}, false},
      {"CrLfIsOneLineEnd", "ab\r\ncd\r\nef", {Str{"ab"}, Str{"cd"}, Str{"ef"}}, false},
      // The second LF is a line end of its own: an empty line.
      {"OnlyOneLfBelongsToTheLineEnd", "ab\r\n\ncd\r", {Str{"ab"}, Str{""}, Str{"cd"}}, false},
      {"LfAloneEndsALineToo", "ab\ncd\rx", {Str{"ab"}, Str{"cd"}, Str{"x"}}, false},
      {"CtrlZEndsTheFile",
       "ab\x1a"
       "cd\r7\r",
       {Str{"ab"}, Str{""}, Num{0}},
       false},
      {"EndOfFileReadsEmptyAndZero", "only\r", {Str{"only"}, Str{""}, Num{0}, Str{""}}, false},
      {"StringKeeps255AndSkipsTheRest",
       Repeat('a', 255) + "LOST\rnext\r",
       {Str{Repeat('a', 255)}, Str{"next"}},
       false},
      {"StringSkipsPastCrLfOfALongLine",
       Repeat('b', 600) + "\r\nnext",
       {Str{Repeat('b', 255)}, Str{"next"}},
       false},
      {"SkipPassesLineEnds", "1\r\n2\r3\r\n4\r", {Skip{3}, Str{"4"}}, false},
      {"SkipPastTheEndPassesNothing", "1\r", {Skip{5}, Str{""}, Num{0}}, false},
      {"NumberSkipsEmptyLinesAndBlanks", "\r\n\r\n \t 42\r\nnext\r", {Num{42}, Str{"next"}}, false},
      {"NumberEndsAtABlankRestOfLineSkipped",
       "2400 BAUD,N,8,1\rnext\r",
       {Num{2400}, Str{"next"}},
       false},
      {"NumberTokenRunsToTheBlank", "2400,N,8,1\r", {Num{0}}, true},
      {"NumberEndsAtCtrlZ", "12\x1a", {Num{12}, Str{""}}, false},
      {"HexNumber", "$F\r$ff\r-$10\r", {Num{15}, Num{255}, Num{-16}}, false},
      {"SignedNumbers", "+5\r-0\r-17\r", {Num{5}, Num{0}, Num{-17}}, false},
      {"LargestAndSmallest32Bit",
       "2147483647\r-2147483648\r$7FFFFFFF\r",
       {Num{2147483647}, Num{INT32_MIN}, Num{2147483647}},
       false},
      {"PastTheTop", "2147483648\r", {Num{0}}, true},
      {"PastTheBottom", "-2147483649\r", {Num{0}}, true},
      {"HexPastTheTop", "$80000000\r", {Num{0}}, true},
      {"ThirtyTwoCharactersMakeTheToken", Repeat('0', 31) + "7\r", {Num{7}}, false},
      // The 33rd character is not part of the number; it goes with the rest of the line.
      {"TheThirtyThirdCharacterIsNotRead",
       Repeat('0', 32) + "7\rnext\r",
       {Num{0}, Str{"next"}},
       false},
      {"LettersAreAReadError", "abc\r", {Num{0}}, true},
      {"LoneSignIsAReadError", "+\r", {Num{0}}, true},
      {"LoneDollarIsAReadError", "$\r", {Num{0}}, true},
      {"BadHexDigitIsAReadError", "$1G\r", {Num{0}}, true},
      {"ErrorSticks", "x\r5\rtext\r", {Num{0}, Num{0}, Str{""}, Skip{1}, Num{0}}, true},
      {"EmptyFile", "", {Str{""}, Num{0}}, false},
      // A number field with a fraction: the whole part; anything else after the point fails.
      {"WholePartOfADecimal",
       "    1794.00\r-5.9\r12.\r7\r",
       {Whole{1794}, Whole{-5}, Whole{12}, Whole{7}},
       false},
      {"PlainNumberFieldsTakeNoFraction", "1794.00\r", {Num{0}}, true},
      {"FractionMustBeDigits", "17.5x\r", {Whole{0}}, true},
      {"PointWithoutAWholePart", ".5\r", {Whole{0}}, true},
      {"HexTakesNoFraction", "$10.5\r", {Whole{0}}, true},
      {"TwoPoints", "1.2.3\r", {Whole{0}}, true},
  };
  return cases;
}

// Files from Linux editors and BBSes: LF line ends, alone or mixed with CR LF and CR.
const std::vector<ReadCase>& LfLineEndCases() {
  // An LF joins only a CR right before it. In "ab\n\rcd" the LF and the CR each end a line, the
  // second an empty one; in "ab\r\r\ncd" the first CR ends a line and the CR LF ends an empty one.
  // In the last case 4094 letters and an LF make 4095 bytes, so "ab" takes bytes 4096 and 4097,
  // one on each side of the 4096 mark.
  static const std::vector<ReadCase> cases = {
      {"LfEndsLines",
       "ab\ncd\n\n42\nnext",
       {Str{"ab"}, Str{"cd"}, Num{42}, Str{"next"}, Str{""}},
       false},
      {"SkipsPassLfLines", "1\n2\n3\n4\n", {Skip{3}, Str{"4"}, Str{""}}, false},
      // WWIV 5.9 on Linux: LF lines, and one speed line ending in CR LF.
      {"OneCrLfAmongLfLines",
       "ab\ncd\n38400\r\ngh\nij",
       {Str{"ab"}, Str{"cd"}, Num{38400}, Str{"gh"}, Str{"ij"}},
       false},
      {"LfCrIsTwoLineEnds", "ab\n\rcd\r", {Str{"ab"}, Str{""}, Str{"cd"}}, false},
      {"CrCrLfIsTwoLineEnds", "ab\r\r\ncd\n", {Str{"ab"}, Str{""}, Str{"cd"}}, false},
      {"NumberSkipsLfLines", "\n\n 7\nnext\n", {Num{7}, Str{"next"}}, false},
      {"NumberEndsAtLf", "12\nnext\n", {Num{12}, Str{"next"}}, false},
      {"CtrlZEndsAnLfFile", "ab\ncd\x1a\r", {Str{"ab"}, Str{"cd"}, Str{""}}, false},
      {"LongLfLineKeeps255",
       Repeat('a', 300) + "\nnext\n",
       {Str{Repeat('a', 255)}, Str{"next"}},
       false},
      // Past the first block of the file's buffer, the line ends are the same.
      {"LfLinesPastTheFirstBlock",
       Repeat('x', 4094) + "\nab\ncd\r\n",
       {Skip{1}, Str{"ab"}, Str{"cd"}, Str{""}},
       false},
  };
  return cases;
}

class TextReaderTest : public ::testing::TestWithParam<ReadCase> {
 protected:
  void SetUp() override { tbtest::FreshDoor(); }
  tbtest::SimPc pc_;
};

TEST_P(TextReaderTest, ReadsByTheRules) {
  const ReadCase& c = GetParam();
  // The file is made in lower case and opened in upper case, so each case also relies on DOS names
  // matching without regard to case.
  tbtest::WriteFile(pc_.HostPath("case.txt"), c.content);
  TextReader reader;
  ASSERT_EQ(door::TextReaderOpen(reader, "C:\\CASE.TXT"), 0);
  int index = 0;
  for (const Read& read : c.reads) {
    SCOPED_TRACE("read " + std::to_string(index++));
    // get_if gives null for a type the variant does not hold, so the chain tries one type after
    // another and leaves Skip for the last branch. A type added to Read without its own branch
    // would end there, and std::get would throw.
    if (const Str* s = std::get_if<Str>(&read)) {
      EXPECT_EQ(ReadStringField(reader), s->expected);
    } else if (const Num* n = std::get_if<Num>(&read)) {
      EXPECT_EQ(ReadNumberField(reader), n->expected);
    } else if (const Whole* w = std::get_if<Whole>(&read)) {
      EXPECT_EQ(door::ReadWholeNumberField(reader), w->expected);
    } else {
      door::SkipLines(reader, std::get<Skip>(read).lines);
    }
  }
  // A failed number raises nothing at the read itself; the error is kept and comes out here, so
  // the close must follow the last read.
  int error = door::TextReaderClose(reader);
  if (c.readError) {
    EXPECT_NE(error, 0);
  } else {
    EXPECT_EQ(error, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, TextReaderTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ReadCase>& info) {
                           return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(LfLineEnds, TextReaderTest, ::testing::ValuesIn(LfLineEndCases()),
                         [](const ::testing::TestParamInfo<ReadCase>& info) {
                           return std::string(info.param.name);
                         });

// One file's lines give the same fields whichever line end each of them has.
TEST(TextReaderLineEndTest, TheSameLinesReadAlikeWithAnyLineEnds) {
  // The empty line before 38400 must be passed over by the number read, while the one after C:\BBS
  // must come back as an empty string. The 260 z's go over the 255-character limit by 5.
  const std::vector<std::string> lines = {
      "gap", "C:\\BBS", "", "The Toll Booth", "", "  38400", "N", Repeat('z', 260), "last"};
  auto readAll = [](tbtest::SimPc& pc, const std::string& content) {
    tbtest::WriteFile(pc.HostPath("twin.txt"), content);
    TextReader reader;
    EXPECT_EQ(door::TextReaderOpen(reader, "twin.txt"), 0);
    std::vector<std::string> got;
    // Four strings, one number and four strings make nine fields. The number read uses up two
    // lines, the empty one and its own, so the last string read is past the end and gives an empty
    // string.
    for (int i = 0; i < 4; ++i) got.push_back(ReadStringField(reader));
    got.push_back(std::to_string(ReadNumberField(reader)));
    for (int i = 0; i < 4; ++i) got.push_back(ReadStringField(reader));
    EXPECT_EQ(door::TextReaderClose(reader), 0);
    return got;
  };
  const std::vector<std::string> expected = {
      "gap", "C:\\BBS", "", "The Toll Booth", "38400", "N", Repeat('z', 255), "last", ""};
  struct Ends {
    const char* name;
    std::vector<const char*> ends;  // used in turn, line by line
  };
  const Ends cases[] = {
      {"CR LF", {"\r\n"}}, {"LF", {"\n"}}, {"CR", {"\r"}}, {"mixed", {"\n", "\r\n", "\r"}}};
  for (const Ends& c : cases) {
    tbtest::FreshDoor();
    tbtest::SimPc pc;
    std::string content;
    for (std::size_t i = 0; i < lines.size(); ++i) content += lines[i] + c.ends[i % c.ends.size()];
    EXPECT_EQ(readAll(pc, content), expected) << c.name;
  }
}

TEST(TextReaderOpenTest, MissingFileGivesTheOpenError) {
  tbtest::FreshDoor();
  tbtest::SimPc pc;
  TextReader reader;
  // 2 is the DOS code for a file that is not found.
  EXPECT_EQ(door::TextReaderOpen(reader, "C:\\NONE.TXT"), 2);
}

TEST(TextReaderOpenTest, AFreshOpenForgetsTheLastFilesError) {
  tbtest::FreshDoor();
  tbtest::SimPc pc;
  tbtest::WriteFile(pc.HostPath("bad.txt"), "bad\r");
  tbtest::WriteFile(pc.HostPath("good.txt"), "12\r");
  TextReader reader;
  ASSERT_EQ(door::TextReaderOpen(reader, "bad.txt"), 0);
  // Called only for the error it leaves behind; the value does not matter.
  ReadNumberField(reader);
  EXPECT_NE(door::TextReaderClose(reader), 0);
  ASSERT_EQ(door::TextReaderOpen(reader, "good.txt"), 0);
  EXPECT_EQ(ReadNumberField(reader), 12);
  EXPECT_EQ(door::TextReaderClose(reader), 0);
}

struct NumberCase {
  const char* text;
  int32_t value;
};

// Blanks may lead but not follow: "  15" gives 15, "15 " gives 0. Since failure gives 0 too, a
// caller cannot tell "/L" from a real zero; ParseNumber is the one that tells.
TEST(TextToNumberTest, FollowsTheNumberSyntaxAndGivesZeroOnFailure) {
  const NumberCase cases[] = {
      {"15", 15}, {"  15", 15},       {"15 ", 0},
      {"", 0},    {"   ", 0},         {"/L", 0},
      {"/l", 0},  {"$F", 15},         {"-1", -1},
      {"+7", 7},  {"16", 16},         {"abc", 0},
      {"1a", 0},  {"99999999999", 0}, {"-2147483648", INT32_MIN},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(door::TextToNumber(c.text), c.value) << "text '" << c.text << "'";
  }
}

TEST(ParseNumberTest, TellsWhetherTheWholeTokenIsANumber) {
  int32_t value = 99;
  EXPECT_TRUE(door::ParseNumber("$a0", value));
  EXPECT_EQ(value, 160);
  // The magnitude 80000000 hex is 2147483648, one more than a positive int32_t can hold, but with
  // the minus sign it is exactly INT32_MIN.
  EXPECT_TRUE(door::ParseNumber("-$80000000", value));
  EXPECT_EQ(value, INT32_MIN);
  // 99 is a value none of the four failing texts spells, so one check after all of them is enough
  // to catch a stray write. " 5" fails here although TextToNumber takes leading blanks.
  value = 99;
  EXPECT_FALSE(door::ParseNumber(" 5", value));
  EXPECT_FALSE(door::ParseNumber("5-", value));
  EXPECT_FALSE(door::ParseNumber("+-5", value));
  EXPECT_FALSE(door::ParseNumber("", value));
  EXPECT_EQ(value, 99) << "a failed parse leaves the value alone";
}

TEST(UpperCaseTest, MapsOnlyTheLettersAToZ) {
  EXPECT_EQ(door::UpperCase("gap"), "GAP");
  EXPECT_EQ(door::UpperCase("c:\\bbs\\node1\\"), "C:\\BBS\\NODE1\\");
  // Neighbours of the letter ranges and code page 437's accented letters stay as they are.
  EXPECT_EQ(door::UpperCase("`az{@AZ[ \x81\x84\xa4"), "`AZ{@AZ[ \x81\x84\xa4");
}

}  // namespace
