#include "platform/host/console/visible_text.h"

#include <cstdint>
#include <cstdio>

namespace pc {

namespace {

void Hex(std::string& out, uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02X", unsigned(byte));
  out += text;
}

// The length of the well-formed UTF-8 sequence at text[at] (shortest form, no surrogates, at
// most U+10FFFF) and its code point; 0 when the bytes there are not one.
size_t Utf8Sequence(const std::string& text, size_t at, uint32_t& codePoint) {
  uint8_t lead = uint8_t(text[at]);
  size_t length;
  uint32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, minimum = 0x80, codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, minimum = 0x800, codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, minimum = 0x10000, codePoint = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    uint8_t next = uint8_t(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  if (codePoint < minimum || codePoint > 0x10FFFF) return 0;
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
  return length;
}

}  // namespace

std::string VisibleText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    uint8_t byte = uint8_t(text[at]);
    if (byte < 0x20) {
      out += '^';
      out += char(byte + 0x40);
      ++at;
    } else if (byte == 0x7F) {
      out += "^?";
      ++at;
    } else if (byte < 0x80) {
      out += char(byte);
      ++at;
    } else {
      uint32_t codePoint = 0;
      size_t length = Utf8Sequence(text, at, codePoint);
      if (length == 0 || codePoint < 0xA0) {
        // A stray byte, or a C1 control (U+0080..U+009F: CSI, OSC and the like on terminals
        // that take them).
        size_t bad = length == 0 ? 1 : length;
        for (size_t i = 0; i < bad; ++i) Hex(out, uint8_t(text[at + i]));
        at += bad;
      } else {
        out.append(text, at, length);
        at += length;
      }
    }
  }
  return out;
}

}  // namespace pc
