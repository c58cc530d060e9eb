#include "platform/host/console/key_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "platform/host/codepage/cp437.h"

namespace pc {
namespace {

constexpr uint8_t kEsc = 0x1B;

// Scan codes of each extended key: alone, with Shift, with Ctrl, with Alt.
struct ExtendedScans {
  uint8_t normal, shift, ctrl, alt;
};
constexpr std::array<ExtendedScans, 22> kExtendedScans = {{
    {0x3B, 0x54, 0x5E, 0x68},  // F1
    {0x3C, 0x55, 0x5F, 0x69},  // F2
    {0x3D, 0x56, 0x60, 0x6A},  // F3
    {0x3E, 0x57, 0x61, 0x6B},  // F4
    {0x3F, 0x58, 0x62, 0x6C},  // F5
    {0x40, 0x59, 0x63, 0x6D},  // F6
    {0x41, 0x5A, 0x64, 0x6E},  // F7
    {0x42, 0x5B, 0x65, 0x6F},  // F8
    {0x43, 0x5C, 0x66, 0x70},  // F9
    {0x44, 0x5D, 0x67, 0x71},  // F10
    {0x85, 0x87, 0x89, 0x8B},  // F11
    {0x86, 0x88, 0x8A, 0x8C},  // F12
    {0x47, 0x47, 0x77, 0x97},  // Home
    {0x48, 0x48, 0x8D, 0x98},  // Up
    {0x49, 0x49, 0x84, 0x99},  // PgUp
    {0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x50, 0x50, 0x91, 0xA0},  // Down
    {0x51, 0x51, 0x76, 0xA1},  // PgDn
    {0x52, 0x52, 0x92, 0xA2},  // Ins
    {0x53, 0x53, 0x93, 0xA3},  // Del
}};

// Scan codes of the main keyboard's character keys (unshifted and shifted character).
struct CharacterKey {
  const char* characters;
  uint8_t scan;
};
constexpr CharacterKey kCharacterKeys[] = {
    {"1!", 0x02},  {"2@", 0x03}, {"3#", 0x04}, {"4$", 0x05}, {"5%", 0x06},  {"6^", 0x07},
    {"7&", 0x08},  {"8*", 0x09}, {"9(", 0x0A}, {"0)", 0x0B}, {"-_", 0x0C},  {"=+", 0x0D},
    {"qQ", 0x10},  {"wW", 0x11}, {"eE", 0x12}, {"rR", 0x13}, {"tT", 0x14},  {"yY", 0x15},
    {"uU", 0x16},  {"iI", 0x17}, {"oO", 0x18}, {"pP", 0x19}, {"[{", 0x1A},  {"]}", 0x1B},
    {"aA", 0x1E},  {"sS", 0x1F}, {"dD", 0x20}, {"fF", 0x21}, {"gG", 0x22},  {"hH", 0x23},
    {"jJ", 0x24},  {"kK", 0x25}, {"lL", 0x26}, {";:", 0x27}, {"'\"", 0x28}, {"`~", 0x29},
    {"\\|", 0x2B}, {"zZ", 0x2C}, {"xX", 0x2D}, {"cC", 0x2E}, {"vV", 0x2F},  {"bB", 0x30},
    {"nN", 0x31},  {"mM", 0x32}, {",<", 0x33}, {".>", 0x34}, {"/?", 0x35},  {" ", 0x39},
};

uint8_t CharacterScan(uint8_t c) {
  for (const CharacterKey& key : kCharacterKeys) {
    if (c != 0 && std::strchr(key.characters, c) != nullptr) return key.scan;
  }
  return 0;
}

uint8_t LetterScan(uint8_t c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
  return (c >= 'a' && c <= 'z') ? CharacterScan(c) : 0;
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
KeyModifiers XtermModifiers(int parameter) {
  int bits = parameter > 1 ? parameter - 1 : 0;
  return KeyModifiers{(bits & 1) != 0, (bits & 4) != 0, (bits & 10) != 0};
}

// An escape sequence's outcome: a key or none (a sequence we do not know, swallowed whole),
// or more bytes are needed to tell.
struct EscapeResult {
  bool needMore = false;
  size_t length = 0;
  std::optional<KeyPair> key;
};

EscapeResult Key(size_t length, KeyPair key) {
  return EscapeResult{false, length, key};
}
EscapeResult NoKey(size_t length) {
  return EscapeResult{false, length, std::nullopt};
}
EscapeResult NeedMore() {
  return EscapeResult{true, 0, std::nullopt};
}

// The terminal's own sequences: the longest that matches, or "need more" while the bytes are
// the start of one.
EscapeResult MatchTerminalKeys(std::string_view s, const std::vector<TerminalKeySequence>& keys) {
  const TerminalKeySequence* best = nullptr;
  bool prefix = false;
  for (const TerminalKeySequence& k : keys) {
    if (k.bytes.size() < 2 || static_cast<uint8_t>(k.bytes[0]) != kEsc) continue;
    if (s.substr(0, k.bytes.size()) == k.bytes) {
      if (best == nullptr || k.bytes.size() > best->bytes.size()) best = &k;
    } else if (s.size() < k.bytes.size() && k.bytes.compare(0, s.size(), s) == 0) {
      prefix = true;
    }
  }
  if (prefix) return NeedMore();
  if (best != nullptr) return Key(best->bytes.size(), ExtendedKeyPair(best->key));
  return NoKey(0);
}

std::optional<ExtendedKey> TildeKey(int number) {
  switch (number) {
    case 1:
    case 7:
      return ExtendedKey::Home;
    case 2:
      return ExtendedKey::Ins;
    case 3:
      return ExtendedKey::Del;
    case 4:
    case 8:
      return ExtendedKey::End;
    case 5:
      return ExtendedKey::PgUp;
    case 6:
      return ExtendedKey::PgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<ExtendedKey>(static_cast<int>(ExtendedKey::F1) + number - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<ExtendedKey>(static_cast<int>(ExtendedKey::F6) + number - 17);
    case 23:
      return ExtendedKey::F11;
    case 24:
      return ExtendedKey::F12;
    default:
      return std::nullopt;
  }
}

// The key of a final letter in CSI and SS3 forms (arrows, Home, End, F1-F4).
std::optional<ExtendedKey> LetterKey(char final) {
  switch (final) {
    case 'A':
      return ExtendedKey::Up;
    case 'B':
      return ExtendedKey::Down;
    case 'C':
      return ExtendedKey::Right;
    case 'D':
      return ExtendedKey::Left;
    case 'H':
      return ExtendedKey::Home;
    case 'F':
      return ExtendedKey::End;
    case 'P':
      return ExtendedKey::F1;
    case 'Q':
      return ExtendedKey::F2;
    case 'R':
      return ExtendedKey::F3;
    case 'S':
      return ExtendedKey::F4;
    default:
      return std::nullopt;
  }
}

// rxvt's arrows with Shift (CSI a-d) or Ctrl (SS3 a-d).
std::optional<ExtendedKey> RxvtArrow(char final) {
  if (final < 'a' || final > 'd') return std::nullopt;
  return LetterKey(static_cast<char>(final - 'a' + 'A'));
}

// CSI: ESC [ parameters final. s starts with ESC [.
EscapeResult DecodeCsi(std::string_view s) {
  if (s.size() < 3) return NeedMore();
  if (s[2] == '[') {  // Linux console F1-F5: ESC [ [ A..E
    if (s.size() < 4) return NeedMore();
    if (s[3] >= 'A' && s[3] <= 'E') {
      return Key(4, ExtendedKeyPair(static_cast<ExtendedKey>(s[3] - 'A')));
    }
    return NoKey(4);
  }
  std::array<int, 2> params = {0, 0};
  size_t count = 0;
  size_t i = 2;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      if (count < params.size() && params[count] < 1000)
        params[count] = params[count] * 10 + (c - '0');
    } else if (c == ';') {
      ++count;
    } else if (static_cast<uint8_t>(c) >= 0x3C && static_cast<uint8_t>(c) <= 0x3F) {
      // private-parameter markers: part of a sequence that is no key
    } else {
      break;
    }
  }
  if (i >= s.size()) return i > 32 ? NoKey(s.size()) : NeedMore();
  char final = s[i];
  uint8_t f = static_cast<uint8_t>(final);
  // rxvt ends modified keys with $ (Shift), ^ (Ctrl) or @ (Ctrl+Shift).
  if (final == '$' || final == '^' || final == '@') {
    std::optional<ExtendedKey> key = TildeKey(params[0]);
    if (!key) return NoKey(i + 1);
    KeyModifiers m{final != '^', final != '$', false};
    return Key(i + 1, ExtendedKeyPair(*key, m));
  }
  if (f < 0x40 || f > 0x7E) {
    if (f >= 0x20 && f < 0x40) {  // intermediate bytes, then the final byte
      while (i < s.size() && static_cast<uint8_t>(s[i]) >= 0x20 &&
             static_cast<uint8_t>(s[i]) < 0x40)
        ++i;
      if (i >= s.size()) return i > 32 ? NoKey(s.size()) : NeedMore();
      uint8_t end = static_cast<uint8_t>(s[i]);
      return end >= 0x40 && end <= 0x7E ? NoKey(i + 1) : NoKey(i);
    }
    return NoKey(i);  // a control byte broke the sequence off; it is read as a key itself
  }
  size_t length = i + 1;
  KeyModifiers modifiers = XtermModifiers(params[1]);
  if (final == '~') {
    std::optional<ExtendedKey> key = TildeKey(params[0]);
    return key ? Key(length, ExtendedKeyPair(*key, modifiers)) : NoKey(length);
  }
  if (final == 'Z') return Key(length, KeyPair{0, 0x0F});  // Shift+Tab
  if (std::optional<ExtendedKey> key = RxvtArrow(final)) {
    return Key(length, ExtendedKeyPair(*key, KeyModifiers{true, false, false}));
  }
  if (std::optional<ExtendedKey> key = LetterKey(final)) {
    return Key(length, ExtendedKeyPair(*key, modifiers));
  }
  return NoKey(length);
}

// SS3: ESC O final (application cursor and keypad keys). s starts with ESC O.
EscapeResult DecodeSs3(std::string_view s) {
  if (s.size() < 3) return NeedMore();
  size_t i = 2;
  int modifier = 0;
  if (s[i] >= '1' && s[i] <= '9') {  // an old xterm form: ESC O modifier final
    modifier = s[i] - '0';
    if (++i >= s.size()) return NeedMore();
  }
  char final = s[i];
  size_t length = i + 1;
  if (std::optional<ExtendedKey> key = LetterKey(final)) {
    return Key(length, ExtendedKeyPair(*key, XtermModifiers(modifier)));
  }
  if (std::optional<ExtendedKey> key = RxvtArrow(final)) {
    return Key(length, ExtendedKeyPair(*key, KeyModifiers{false, true, false}));
  }
  if (final == 'M') return Key(length, PlainKeyPair(13));  // keypad Enter
  if (final >= 'j' && final <= 'y') {                      // keypad * + , - . / 0-9
    return Key(length, PlainKeyPair(static_cast<uint8_t>(final - 'j' + '*')));
  }
  return NoKey(length);
}

// What an ESC at the start of s stands for.
EscapeResult DecodeEscape(std::string_view s, const std::vector<TerminalKeySequence>& keys) {
  EscapeResult own = MatchTerminalKeys(s, keys);
  if (own.needMore || own.key) return own;
  if (s.size() < 2) return NeedMore();
  uint8_t next = static_cast<uint8_t>(s[1]);
  if (next == '[') return DecodeCsi(s);
  if (next == 'O') return DecodeSs3(s);
  KeyPair alt = AltKeyPair(next);
  if (alt.scan != 0) return Key(2, alt);
  return Key(1, KeyPair{kEsc, 0x01});  // ESC, then the next byte as a key of its own
}

// A UTF-8 sequence's length from its lead byte; 0 for a byte that cannot lead one.
size_t Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

KeyPair ExtendedKeyPair(ExtendedKey key, KeyModifiers modifiers) {
  const ExtendedScans& scans = kExtendedScans[static_cast<size_t>(key)];
  uint8_t scan = modifiers.alt     ? scans.alt
                 : modifiers.ctrl  ? scans.ctrl
                 : modifiers.shift ? scans.shift
                                   : scans.normal;
  return KeyPair{0, scan};
}

KeyPair PlainKeyPair(uint8_t byte) {
  switch (byte) {
    case 0x00:
      return KeyPair{0, 0x03};  // Ctrl+@ (Ctrl+2 on the PC)
    case 0x08:
    case 0x7F:
      return KeyPair{8, 0x0E};  // Backspace
    case 0x09:
      return KeyPair{9, 0x0F};
    case 0x0D:
      return KeyPair{13, 0x1C};
    case kEsc:
      return KeyPair{kEsc, 0x01};
    case 0x1C:
      return KeyPair{0x1C, 0x2B};  // Ctrl+Backslash
    case 0x1D:
      return KeyPair{0x1D, 0x1B};  // Ctrl+]
    case 0x1E:
      return KeyPair{0x1E, 0x07};  // Ctrl+6
    case 0x1F:
      return KeyPair{0x1F, 0x0C};  // Ctrl+-
    default:
      break;
  }
  if (byte < 0x20) return KeyPair{byte, LetterScan(static_cast<uint8_t>(byte + 'a' - 1))};
  if (byte < 0x80) return KeyPair{byte, CharacterScan(byte)};
  return KeyPair{byte, 0};
}

KeyPair AltKeyPair(uint8_t byte) {
  if (uint8_t scan = LetterScan(byte); scan != 0) return KeyPair{0, scan};
  if (byte >= '1' && byte <= '9') return KeyPair{0, static_cast<uint8_t>(0x78 + byte - '1')};
  if (byte == '0') return KeyPair{0, 0x81};
  if (byte == '-') return KeyPair{0, 0x82};
  if (byte == '=') return KeyPair{0, 0x83};
  return KeyPair{0, 0};
}

const std::vector<TerminfoKeyName>& TerminfoKeyNames() {
  static const std::vector<TerminfoKeyName> names = {
      {"kf1", ExtendedKey::F1},     {"kf2", ExtendedKey::F2},      {"kf3", ExtendedKey::F3},
      {"kf4", ExtendedKey::F4},     {"kf5", ExtendedKey::F5},      {"kf6", ExtendedKey::F6},
      {"kf7", ExtendedKey::F7},     {"kf8", ExtendedKey::F8},      {"kf9", ExtendedKey::F9},
      {"kf10", ExtendedKey::F10},   {"kf11", ExtendedKey::F11},    {"kf12", ExtendedKey::F12},
      {"khome", ExtendedKey::Home}, {"kend", ExtendedKey::End},    {"kpp", ExtendedKey::PgUp},
      {"knp", ExtendedKey::PgDn},   {"kcuu1", ExtendedKey::Up},    {"kcud1", ExtendedKey::Down},
      {"kcub1", ExtendedKey::Left}, {"kcuf1", ExtendedKey::Right}, {"kich1", ExtendedKey::Ins},
      {"kdch1", ExtendedKey::Del},
  };
  return names;
}

KeyDecodeResult DecodeTerminalKeys(std::string_view bytes,
                                   const std::vector<TerminalKeySequence>& terminalKeys,
                                   bool escapeDelayPassed) {
  KeyDecodeResult result;
  size_t i = 0;
  while (i < bytes.size()) {
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (b == kEsc) {
      EscapeResult r = DecodeEscape(bytes.substr(i), terminalKeys);
      if (r.needMore) {
        if (!escapeDelayPassed) break;
        // Nothing more came: ESC and one letter (ESC O) was Alt with it; anything else is ESC
        // itself, and the rest keys of their own.
        KeyPair alt =
            i + 2 == bytes.size() ? AltKeyPair(static_cast<uint8_t>(bytes[i + 1])) : KeyPair{0, 0};
        r = alt.scan != 0 ? Key(2, alt) : Key(1, KeyPair{kEsc, 0x01});
      }
      if (r.key) result.keys.push_back(*r.key);
      i += r.length;
    } else if (b < 0x80) {
      result.keys.push_back(PlainKeyPair(b));
      ++i;
    } else {
      size_t length = Utf8Length(b);
      if (length == 0) {  // not UTF-8: dropped
        ++i;
        continue;
      }
      // Only the bytes that have arrived decide: a lead byte that anything but continuation
      // bytes follow is no character, and the byte after it is a key of its own.
      size_t present = std::min(length, bytes.size() - i);
      char32_t c = b & (0x7F >> length);
      bool valid = true;
      for (size_t k = 1; k < present; ++k) {
        uint8_t cont = static_cast<uint8_t>(bytes[i + k]);
        if ((cont & 0xC0) != 0x80) valid = false;
        c = (c << 6) | (cont & 0x3F);
      }
      if (!valid) {
        ++i;
        continue;
      }
      if (present < length) {
        if (!escapeDelayPassed) break;
        i += present;  // a character cut off for good
        continue;
      }
      // Only the PC's own characters (0x80-0xFF) come from text: the pictures of the control
      // codes would turn into control keys.
      int code = UnicodeToCp437(c);
      if (code >= 0x80) result.keys.push_back(KeyPair{static_cast<uint8_t>(code), 0});
      i += length;
    }
  }
  result.consumed = i;
  return result;
}

}  // namespace pc
