/*
 * Checks how terminal input becomes PC key pairs, a character and a scan code. Rows of complete
 * input run through one parameterized test, while the single tests after them cover input that
 * stops inside a key. The decoder gets the bytes, a list of the terminal's own sequences, and a
 * flag that is true once nothing more has come in time. It returns the keys and the count of bytes
 * used up. Bytes left out of that count belong to an unfinished key and have to be offered again
 * together with what follows.
 */
#include "platform/host/console/key_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

using pc::DecodeTerminalKeys;
using pc::KeyPair;

// Turns the decoder's keys into plain number pairs, which compare with == and are printed as
// numbers when a check fails. A typed "a" becomes {97, 0x1E}.
std::vector<std::pair<int, int>> Pairs(const std::vector<KeyPair>& keys) {
  std::vector<std::pair<int, int>> out;
  for (const KeyPair& k : keys) out.emplace_back(k.ch, k.scan);
  return out;
}

// One input and the {character, scan code} pairs it must give. Character 0 marks an extended key,
// as in {0, 0x3B} for F1; scan code 0 marks a character that came as UTF-8, as in {0x82, 0}. An
// empty list means the bytes are swallowed.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<std::pair<int, int>> keys;
};

// Extended keys as xterm, tmux/screen, the Linux console and rxvt send them, complete in one read.
const std::vector<Case> kExtendedKeys = {
    {"xterm F1", "\x1bOP", {{0, 0x3B}}},
    {"xterm F2", "\x1bOQ", {{0, 0x3C}}},
    {"xterm F3", "\x1bOR", {{0, 0x3D}}},
    {"xterm F4", "\x1bOS", {{0, 0x3E}}},
    {"xterm F5", "\x1b[15~", {{0, 0x3F}}},
    {"xterm F6", "\x1b[17~", {{0, 0x40}}},
    {"xterm F7", "\x1b[18~", {{0, 0x41}}},
    {"xterm F8", "\x1b[19~", {{0, 0x42}}},
    {"xterm F9", "\x1b[20~", {{0, 0x43}}},
    {"xterm F10", "\x1b[21~", {{0, 0x44}}},
    {"xterm F11", "\x1b[23~", {{0, 0x85}}},
    {"xterm F12", "\x1b[24~", {{0, 0x86}}},
    {"xterm Home", "\x1b[H", {{0, 0x47}}},
    {"xterm End", "\x1b[F", {{0, 0x4F}}},
    {"xterm Up", "\x1b[A", {{0, 0x48}}},
    {"xterm Down", "\x1b[B", {{0, 0x50}}},
    {"xterm Right", "\x1b[C", {{0, 0x4D}}},
    {"xterm Left", "\x1b[D", {{0, 0x4B}}},
    {"application Home", "\x1bOH", {{0, 0x47}}},
    {"application End", "\x1bOF", {{0, 0x4F}}},
    {"application Up", "\x1bOA", {{0, 0x48}}},
    {"application Down", "\x1bOB", {{0, 0x50}}},
    {"application Right", "\x1bOC", {{0, 0x4D}}},
    {"application Left", "\x1bOD", {{0, 0x4B}}},
    {"PgUp", "\x1b[5~", {{0, 0x49}}},
    {"PgDn", "\x1b[6~", {{0, 0x51}}},
    {"Ins", "\x1b[2~", {{0, 0x52}}},
    {"Del", "\x1b[3~", {{0, 0x53}}},
    {"tmux Home", "\x1b[1~", {{0, 0x47}}},
    {"tmux End", "\x1b[4~", {{0, 0x4F}}},
    {"linux F1", "\x1b[[A", {{0, 0x3B}}},
    {"linux F2", "\x1b[[B", {{0, 0x3C}}},
    {"linux F3", "\x1b[[C", {{0, 0x3D}}},
    {"linux F4", "\x1b[[D", {{0, 0x3E}}},
    {"linux F5", "\x1b[[E", {{0, 0x3F}}},
    {"rxvt F1", "\x1b[11~", {{0, 0x3B}}},
    {"rxvt F2", "\x1b[12~", {{0, 0x3C}}},
    {"rxvt F3", "\x1b[13~", {{0, 0x3D}}},
    {"rxvt F4", "\x1b[14~", {{0, 0x3E}}},
    {"rxvt Home", "\x1b[7~", {{0, 0x47}}},
    {"rxvt End", "\x1b[8~", {{0, 0x4F}}},
    {"xterm Shift+F6", "\x1b[17;2~", {{0, 0x59}}},
    {"xterm Ctrl+F1", "\x1b[1;5P", {{0, 0x5E}}},
    {"xterm Alt+F10", "\x1b[21;3~", {{0, 0x71}}},
    {"xterm Ctrl+Left", "\x1b[1;5D", {{0, 0x73}}},
    {"xterm Ctrl+Right", "\x1b[1;5C", {{0, 0x74}}},
    {"xterm Ctrl+Home", "\x1b[1;5H", {{0, 0x77}}},
    {"xterm Shift+Up is Up", "\x1b[1;2A", {{0, 0x48}}},
    {"rxvt Ctrl+F1", "\x1b[11^", {{0, 0x5E}}},
    {"rxvt Shift+F2", "\x1b[12$", {{0, 0x55}}},
    {"rxvt Ctrl+Left", "\x1bOd", {{0, 0x73}}},
    {"Shift+Tab", "\x1b[Z", {{0, 0x0F}}},
};

// Plain keys, Alt combinations, text, and mixtures in one read.
const std::vector<Case> kOtherKeys = {
    {"letter", "a", {{'a', 0x1E}}},
    {"capital", "Q", {{'Q', 0x10}}},
    {"digit", "7", {{'7', 0x08}}},
    {"space", " ", {{' ', 0x39}}},
    {"Enter", "\r", {{13, 0x1C}}},
    {"Backspace as DEL", "\x7f", {{8, 0x0E}}},
    {"Backspace as BS", "\x08", {{8, 0x0E}}},
    {"Tab", "\t", {{9, 0x0F}}},
    {"Ctrl+C", "\x03", {{3, 0x2E}}},
    {"Alt+D",
     "\x1b"
     "d",
     {{0, 0x20}}},
    {"Alt+A",
     "\x1b"
     "a",
     {{0, 0x1E}}},
    {"Alt+Shift+D",
     "\x1b"
     "D",
     {{0, 0x20}}},
    {"Alt+X", "\x1bx", {{0, 0x2D}}},
    {"Alt+1",
     "\x1b"
     "1",
     {{0, 0x78}}},
    {"Alt+0",
     "\x1b"
     "0",
     {{0, 0x81}}},
    {"UTF-8 e acute", "\xc3\xa9", {{0x82, 0}}},
    {"UTF-8 u umlaut", "\xc3\xbc", {{0x81, 0}}},
    {"UTF-8 box corner", "\xe2\x95\x94", {{0xC9, 0}}},
    {"UTF-8 pound", "\xc2\xa3", {{0x9C, 0}}},
    {"UTF-8 euro has no PC form", "\xe2\x82\xac", {}},
    {"UTF-8 smiley picture is no control key", "\xe2\x98\xba", {}},
    {"stray continuation byte",
     "\x80"
     "a",
     {{'a', 0x1E}}},
    {"lead byte without its continuation, then Enter", "\xef\r", {{13, 0x1C}}},
    {"lead byte cut short by a letter", "\xe2\x95q", {{'q', 0x10}}},
    {"text and keys", "ab\x1b[A\r", {{'a', 0x1E}, {'b', 0x30}, {0, 0x48}, {13, 0x1C}}},
    {"two keys back to back", "\x1b[17~\x1b[18~", {{0, 0x40}, {0, 0x41}}},
    {"ESC then Enter", "\x1b\r", {{27, 0x01}, {13, 0x1C}}},
    {"ESC ESC", "\x1b\x1b[B", {{27, 0x01}, {0, 0x50}}},
    {"unknown sequence swallowed", "\x1b[200~x", {{'x', 0x2D}}},
    {"intermediate bytes broken off by Enter", "\x1b[1 \r", {{13, 0x1C}}},
    {"focus report swallowed", "\x1b[I", {}},
};

class DecoderTable : public testing::TestWithParam<Case> {};

// The flag is false, so a row passes only if its keys come out without waiting for the delay. The
// check on consumed matters most for rows without keys: the focus report gives nothing, yet all 3
// of its bytes must be used up, or they would be decoded again later.
TEST_P(DecoderTable, DecodesCompleteInput) {
  const Case& c = GetParam();
  pc::KeyDecodeResult r = DecodeTerminalKeys(c.bytes, {}, false);
  EXPECT_EQ(Pairs(r.keys), c.keys);
  EXPECT_EQ(r.consumed, c.bytes.size());
}

// gtest takes only letters, digits and underscores in these names, so "xterm Shift+F6" becomes
// "xterm_Shift_F6". Two rows of one table whose names differ only in punctuation would clash.
std::string CaseName(const testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p) {
    // The cast is needed because isalnum is undefined for a negative char.
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

// The prefixes keep the two tables apart, so a row name may appear in both.
INSTANTIATE_TEST_SUITE_P(Extended, DecoderTable, testing::ValuesIn(kExtendedKeys), CaseName);
INSTANTIATE_TEST_SUITE_P(Other, DecoderTable, testing::ValuesIn(kOtherKeys), CaseName);

// ESC alone may be the Escape key or the first byte of a sequence. Until the flag says that the
// delay is over, it is neither reported nor used up.
TEST(KeyDecoder, LoneEscWaitsForTheDelay) {
  pc::KeyDecodeResult early = DecodeTerminalKeys("\x1b", {}, false);
  EXPECT_TRUE(early.keys.empty());
  EXPECT_EQ(early.consumed, 0u);

  pc::KeyDecodeResult late = DecodeTerminalKeys("\x1b", {}, true);
  EXPECT_EQ(Pairs(late.keys), (std::vector<std::pair<int, int>>{{27, 0x01}}));
  EXPECT_EQ(late.consumed, 1u);
}

// The waiting ESC holds back nothing before it: of the 2 bytes, 1 is used up and the ESC stays for
// the next call.
TEST(KeyDecoder, KeysBeforeAPendingEscAreDelivered) {
  pc::KeyDecodeResult r = DecodeTerminalKeys("x\x1b", {}, false);
  EXPECT_EQ(Pairs(r.keys), (std::vector<std::pair<int, int>>{{'x', 0x2D}}));
  EXPECT_EQ(r.consumed, 1u);
}

TEST(KeyDecoder, IncompleteSequenceWaitsThenFallsApartIntoKeys) {
  // All of these are beginnings of sequences in the tables, such as ESC [ [ of the Linux F1. The
  // messages leave out the first byte, so that no raw ESC reaches the screen of whoever runs the
  // test.
  for (std::string partial : {"\x1b[", "\x1b[1", "\x1b[17", "\x1b[1;5", "\x1bO", "\x1b[["}) {
    pc::KeyDecodeResult early = DecodeTerminalKeys(partial, {}, false);
    EXPECT_TRUE(early.keys.empty()) << partial.substr(1);
    EXPECT_EQ(early.consumed, 0u) << partial.substr(1);
  }
  // Nothing more came: ESC is Escape and the rest are typed keys.
  pc::KeyDecodeResult late = DecodeTerminalKeys("\x1b[1", {}, true);
  EXPECT_EQ(Pairs(late.keys),
            (std::vector<std::pair<int, int>>{{27, 0x01}, {'[', 0x1A}, {'1', 0x02}}));
  EXPECT_EQ(late.consumed, 3u);
  // ESC O alone was Alt+O.
  EXPECT_EQ(Pairs(DecodeTerminalKeys("\x1bO", {}, true).keys),
            (std::vector<std::pair<int, int>>{{0, 0x18}}));
}

// The first body repeats parameter bytes, the second intermediate bytes, and neither ever brings a
// final byte. Both inputs grow from 2 to exactly 40 bytes. The 8 bytes past the limit must not
// come out as typed keys, and the decoder must not go on waiting although the flag is false.
TEST(KeyDecoder, AnEndlessSequenceIsDroppedAfter32Bytes) {
  for (const char* body : {"1;", "\"-"}) {
    std::string bytes = "\x1b[";
    while (bytes.size() < 40) bytes += body;
    pc::KeyDecodeResult r = DecodeTerminalKeys(bytes, {}, false);
    EXPECT_TRUE(r.keys.empty()) << body;
    EXPECT_EQ(r.consumed, bytes.size()) << body;
  }
}

// The two bytes E2 95 begin the three-byte box corner of the table. Unlike a broken-off ESC
// sequence, which falls apart into keys, a character cut short gives no key at all once the delay
// is over.
TEST(KeyDecoder, IncompleteUtf8WaitsThenIsDropped) {
  pc::KeyDecodeResult early = DecodeTerminalKeys("a\xe2\x95", {}, false);
  EXPECT_EQ(Pairs(early.keys), (std::vector<std::pair<int, int>>{{'a', 0x1E}}));
  EXPECT_EQ(early.consumed, 1u);
  pc::KeyDecodeResult late = DecodeTerminalKeys("\xe2\x95", {}, true);
  EXPECT_TRUE(late.keys.empty());
  EXPECT_EQ(late.consumed, 2u);
}

TEST(KeyDecoder, TerminalsOwnSequencesComeFirst) {
  // An unusual terminal whose F12 is ESC X 1 (without its entry: Alt+X, then '1').
  std::vector<pc::TerminalKeySequence> own = {{"\x1bX1", pc::ExtendedKey::F12},
                                              {"\x1b[17~", pc::ExtendedKey::F1}};
  EXPECT_EQ(Pairs(DecodeTerminalKeys("\x1bX1", own, false).keys),
            (std::vector<std::pair<int, int>>{{0, 0x86}}));
  EXPECT_EQ(Pairs(DecodeTerminalKeys("\x1bX1", {}, false).keys),
            (std::vector<std::pair<int, int>>{{0, 0x2D}, {'1', 0x02}}));
  // The terminal's own entry wins over the built-in one: these bytes are F6 (0x40) in the table
  // above, but F1 (0x3B) here.
  EXPECT_EQ(Pairs(DecodeTerminalKeys("\x1b[17~", own, false).keys),
            (std::vector<std::pair<int, int>>{{0, 0x3B}}));
  // The start of one of them waits for the rest.
  pc::KeyDecodeResult early = DecodeTerminalKeys("\x1bX", own, false);
  // Without the terminal's entry ESC X would be a complete Alt+X. With it, the decoder has to wait
  // for a possible '1'.
  EXPECT_TRUE(early.keys.empty());
  EXPECT_EQ(early.consumed, 0u);
}

// Checks only that the terminfo names are present, not which key they stand for.
TEST(KeyDecoder, TerminfoNamesCoverTheDoorsKeys) {
  std::vector<std::string> names;
  for (const pc::TerminfoKeyName& n : pc::TerminfoKeyNames()) names.push_back(n.capability);
  for (const char* wanted : {"kf1", "kf6", "kf7", "kf9", "kf10", "khome", "kend", "kpp", "knp",
                             "kcuu1", "kcud1", "kcub1", "kcuf1", "kich1", "kdch1"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;
  }
}

// The braces hold Shift, Ctrl and Alt in that order, as the results show: with all three set, F1
// gives the Alt code 0x68, without Alt the Ctrl code 0x5E, and with Shift alone 0x54.
TEST(KeyDecoder, ModifierPrecedenceIsAltCtrlShift) {
  EXPECT_EQ(pc::ExtendedKeyPair(pc::ExtendedKey::F1, {true, true, true}).scan, 0x68);
  EXPECT_EQ(pc::ExtendedKeyPair(pc::ExtendedKey::F1, {true, true, false}).scan, 0x5E);
  EXPECT_EQ(pc::ExtendedKeyPair(pc::ExtendedKey::F1, {true, false, false}).scan, 0x54);
  EXPECT_EQ(pc::ExtendedKeyPair(pc::ExtendedKey::Del, {}).ch, 0);
}

}  // namespace
