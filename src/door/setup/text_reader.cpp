// The text-file reading rules. A reader looks one byte ahead so that a LF right after a CR can
// be taken into the line end, and so that a number token can stop at the byte that ends it.
// CR LF, CR alone and LF alone are each one line end; LF CR is two (a LF, then a CR).
#include "door/setup/text_reader.h"

#include <algorithm>
#include <optional>

#include "door/core/short_string.h"

namespace door {

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kCtrlZ = 26;
constexpr std::size_t kNumberTokenMax = 32;
constexpr int kInvalidNumericFormat = 106;  // the run-time's error for a malformed number

// The next byte without taking it; nothing at the end of the file or after an error.
std::optional<uint8_t> Peek(TextReader& reader) {
  if (reader.error != 0 || reader.ended) return std::nullopt;
  if (!reader.havePeek) {
    uint8_t byte = 0;
    bool endOfFile = false;
    if (int error = con::TextReadByte(reader.file, byte, endOfFile)) {
      reader.error = error;
      return std::nullopt;
    }
    if (endOfFile || byte == kCtrlZ) {
      reader.ended = true;
      return std::nullopt;
    }
    reader.peek = byte;
    reader.havePeek = true;
  }
  return reader.peek;
}

void Take(TextReader& reader) {
  reader.havePeek = false;
}

bool EndsLine(uint8_t b) {
  return b == kCr || b == kLf;
}

// Passes the rest of the current line and its line end: a CR with a LF right after it, a CR,
// or a LF.
void SkipRestOfLine(TextReader& reader) {
  for (std::optional<uint8_t> b = Peek(reader); b; b = Peek(reader)) {
    Take(reader);
    if (EndsLine(*b)) {
      ++reader.lineEnds;
      if (*b == kLf) return;
      std::optional<uint8_t> next = Peek(reader);
      if (next && *next == kLf) Take(reader);
      return;
    }
  }
}

bool IsDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}

int HexValue(uint8_t c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int TextReaderOpen(TextReader& reader, const std::string& path) {
  reader.error = 0;
  reader.ended = false;
  reader.havePeek = false;
  reader.peek = 0;
  reader.lineEnds = 0;
  return con::TextOpenRead(reader.file, path);
}

namespace {

// Appends the bytes already in the file's buffer up to the first line end or Ctrl-Z, or until
// text holds a short string: the same bytes as Peek and Take one at a time would give.
void TakeBufferedText(TextReader& reader, std::string& text) {
  if (reader.havePeek || reader.error != 0 || reader.ended) return;
  std::string_view buffered = con::TextBuffered(reader.file);
  const std::size_t room = kShortStringMax - text.size();
  if (buffered.size() > room) buffered = buffered.substr(0, room);
  static constexpr char kStops[] = {static_cast<char>(kCr), static_cast<char>(kLf),
                                    static_cast<char>(kCtrlZ)};
  // Up to a line end or a Ctrl-Z, whichever comes first.
  std::size_t n =
      std::min(buffered.find_first_of(std::string_view(kStops, sizeof kStops)), buffered.size());
  text.append(buffered.data(), n);
  con::TextTakeBuffered(reader.file, n);
}

}  // namespace

std::string ReadStringField(TextReader& reader) {
  std::string text;
  // Characters past the short string's length are lost: they are passed, never held.
  for (;;) {
    TakeBufferedText(reader, text);
    std::optional<uint8_t> b = Peek(reader);
    if (!b || EndsLine(*b) || text.size() >= kShortStringMax) break;
    Take(reader);
    text.push_back(static_cast<char>(*b));
  }
  SkipRestOfLine(reader);
  if (reader.error != 0) return std::string();
  return text;
}

namespace {

// "digits.digits": the whole part, as the number syntax reads it.
bool ParseWholePart(const std::string& token, int32_t& value) {
  std::size_t point = token.find('.');
  if (point == std::string::npos) return ParseNumber(token, value);
  std::string whole = token.substr(0, point);
  if (whole.find('$') != std::string::npos) return false;  // no fraction to a hex number
  for (std::size_t i = point + 1; i < token.size(); ++i) {
    if (!IsDigit(static_cast<uint8_t>(token[i]))) return false;
  }
  return ParseNumber(whole, value);
}

int32_t ReadNumberToken(TextReader& reader, bool (*parse)(const std::string&, int32_t&)) {
  std::optional<uint8_t> b = Peek(reader);
  while (b && *b <= ' ') {
    Take(reader);
    b = Peek(reader);
  }
  if (!b) return 0;  // the end of the file reads as 0, and an earlier error as nothing

  std::string token;
  while (b && *b > ' ' && token.size() < kNumberTokenMax) {
    token.push_back(static_cast<char>(*b));
    Take(reader);
    b = Peek(reader);
  }
  int32_t value = 0;
  if (!parse(token, value)) {
    if (reader.error == 0) reader.error = kInvalidNumericFormat;
    return 0;
  }
  SkipRestOfLine(reader);
  return reader.error != 0 ? 0 : value;
}

}  // namespace

int32_t ReadNumberField(TextReader& reader) {
  return ReadNumberToken(reader, ParseNumber);
}

int32_t ReadWholeNumberField(TextReader& reader) {
  return ReadNumberToken(reader, ParseWholePart);
}

void SkipLines(TextReader& reader, int count) {
  for (int i = 0; i < count; ++i) SkipRestOfLine(reader);
}

int TextReaderClose(TextReader& reader) {
  int closeError = con::TextClose(reader.file);
  int error = reader.error != 0 ? reader.error : closeError;
  reader.error = 0;
  reader.ended = false;
  reader.havePeek = false;
  return error;
}

bool ParseNumber(const std::string& token, int32_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  bool hex = i < token.size() && token[i] == '$';
  if (hex) ++i;
  if (i == token.size()) return false;

  // The magnitude may reach 2^31 only for a negative number.
  const int64_t limit = negative ? int64_t{2147483648} : int64_t{2147483647};
  const int base = hex ? 16 : 10;
  int64_t magnitude = 0;
  for (; i < token.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(token[i]);
    int digit = hex ? HexValue(c) : (IsDigit(c) ? c - '0' : -1);
    if (digit < 0) return false;
    magnitude = magnitude * base + digit;
    if (magnitude > limit) return false;
  }
  value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

int32_t TextToNumber(const std::string& text) {
  std::size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return 0;
  int32_t value = 0;
  return ParseNumber(text.substr(start), value) ? value : 0;
}

std::string UpperCase(const std::string& s) {
  std::string upper = s;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace door
