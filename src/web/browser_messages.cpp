/*
 * Turns the short text messages of the page into BrowserMessage values, and node summaries into
 * the JSON that goes back. DecodeBrowserMessage splits a message at its first space and picks a
 * branch by the verb; typed text goes through DecodeUtf8 and code page 437 to key pairs, named
 * keys through the two tables. Input that fits no branch keeps the default kind Bad, so a caller
 * must look at kind before it reads the other fields. The functions keep no state between calls.
 */
#include "web/browser_messages.h"

#include <algorithm>
#include <cstdio>

#include "platform/host/codepage/cp437.h"
#include "platform/host/console/console_wire.h"
#include "platform/host/console/key_decoder.h"
#include "platform/host/console/visible_text.h"

namespace web {

namespace {

struct NamedKey {
  const char* name;
  pc::ExtendedKey key;
};

constexpr NamedKey kExtendedKeys[] = {
    {"F1", pc::ExtendedKey::F1},       {"F2", pc::ExtendedKey::F2},
    {"F3", pc::ExtendedKey::F3},       {"F4", pc::ExtendedKey::F4},
    {"F5", pc::ExtendedKey::F5},       {"F6", pc::ExtendedKey::F6},
    {"F7", pc::ExtendedKey::F7},       {"F8", pc::ExtendedKey::F8},
    {"F9", pc::ExtendedKey::F9},       {"F10", pc::ExtendedKey::F10},
    {"F11", pc::ExtendedKey::F11},     {"F12", pc::ExtendedKey::F12},
    {"Home", pc::ExtendedKey::Home},   {"Up", pc::ExtendedKey::Up},
    {"PgUp", pc::ExtendedKey::PgUp},   {"Left", pc::ExtendedKey::Left},
    {"Right", pc::ExtendedKey::Right}, {"End", pc::ExtendedKey::End},
    {"Down", pc::ExtendedKey::Down},   {"PgDn", pc::ExtendedKey::PgDn},
    {"Ins", pc::ExtendedKey::Ins},     {"Del", pc::ExtendedKey::Del},
};

struct PlainKey {
  const char* name;
  uint8_t byte;
};

constexpr PlainKey kPlainKeys[] = {
    {"Enter", 13},
    {"Esc", 27},
    {"Backspace", 8},
    {"Tab", 9},
};

// The code points of UTF-8 text; false when it is not well-formed.
bool DecodeUtf8(std::string_view text, std::vector<char32_t>& out) {
  for (size_t i = 0; i < text.size();) {
    uint8_t lead = uint8_t(text[i]);
    // Bytes 80 to BF continue a character, and C0, C1 and F5 up cannot start one in UTF-8, so
    // these give length 0 and the text is refused.
    size_t length = lead < 0x80                    ? 1
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    if (length == 0 || i + length > text.size()) return false;
    // The mask keeps the payload bits of the lead byte: 1F for two bytes, 0F for three, 07 for
    // four. C3 A9 gives 03, then (03 << 6) | 29 = E9.
    char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) {
      uint8_t next = uint8_t(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    out.push_back(c);
    i += length;
  }
  return true;
}

BrowserMessage Keys(std::vector<pc::KeyPair> keys) {
  BrowserMessage message;
  message.kind = BrowserMessage::Kind::Keys;
  message.keys = std::move(keys);
  return message;
}

BrowserMessage NamedKeyMessage(std::string_view rest) {
  size_t space = rest.find(' ');
  std::string_view name = rest.substr(0, space);
  // Without the npos test, npos + 1 would wrap to 0 and the whole name would be read as its flags.
  std::string_view flags = space == std::string_view::npos ? "" : rest.substr(space + 1);
  pc::KeyModifiers modifiers;
  // Flags may come in any order or repeat; another character, a second space included, makes the
  // whole message Bad.
  for (char flag : flags) {
    if (flag == 's')
      modifiers.shift = true;
    else if (flag == 'c')
      modifiers.ctrl = true;
    else if (flag == 'a')
      modifiers.alt = true;
    else
      return {};
  }
  for (const NamedKey& key : kExtendedKeys) {
    if (name == key.name) return Keys({pc::ExtendedKeyPair(key.key, modifiers)});
  }
  for (const PlainKey& key : kPlainKeys) {
    // These keys take no modifiers: "key Enter s" matches the name but ends as Bad.
    if (name == key.name && flags.empty()) return Keys({pc::PlainKeyPair(key.byte)});
  }
  return {};
}

}  // namespace

BrowserMessage DecodeBrowserMessage(std::string_view text) {
  size_t space = text.find(' ');
  std::string_view verb = text.substr(0, space);
  std::string_view rest = space == std::string_view::npos ? "" : text.substr(space + 1);
  BrowserMessage message;
  if (verb == "open" && !rest.empty()) {
    message.kind = BrowserMessage::Kind::Open;
    message.node = std::string(rest);
  } else if (verb == "leave" && space == std::string_view::npos) {
    message.kind = BrowserMessage::Kind::Leave;
  } else if (verb == "text" && !rest.empty()) {
    std::vector<char32_t> characters;
    if (!DecodeUtf8(rest, characters)) return message;
    std::vector<pc::KeyPair> keys;
    for (char32_t c : characters) {
      // Characters that give no code above 0 are skipped, so a Keys message can hold fewer keys
      // than the text had characters, or none at all.
      int code = c == U'\n' ? 13 : pc::UnicodeToCp437(c);
      if (code > 0) keys.push_back(pc::PlainKeyPair(uint8_t(code)));
    }
    return Keys(std::move(keys));
  } else if (verb == "key") {
    return NamedKeyMessage(rest);
  } else if (verb == "alt" && rest.size() == 1) {
    // A pair with scan code 0 is not passed on; the message stays Bad.
    pc::KeyPair pair = pc::AltKeyPair(uint8_t(rest[0]));
    if (pair.scan != 0) return Keys({pair});
  } else if (verb == "shell" && !rest.empty()) {
    message.kind = BrowserMessage::Kind::ShellInput;
    message.bytes = std::string(rest);
  }
  return message;
}

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    uint8_t byte = uint8_t(c);
    if (byte < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c == '\'' ||
        byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(byte));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string NodeListJson(const std::vector<NodeSummary>& nodes) {
  std::string out = "{\"nodes\":[";
  for (size_t i = 0; i < nodes.size(); ++i) {
    const NodeSummary& node = nodes[i];
    std::string caller;
    for (char c : node.caller) {
      uint8_t code = uint8_t(c);
      caller += pc::EncodeUtf8(code == 0 ? U' ' : pc::Cp437ToUnicode(code));
    }
    if (i > 0) out += ",";
    out += "{\"name\":" + JsonString(pc::VisibleText(node.name)) +
           ",\"caller\":" + JsonString(caller) +
           ",\"activity\":" + JsonString(pc::wire::ActivityName(node.activity)) +
           ",\"paging\":" + (node.activity == pc::NodeActivity::Paging ? "true" : "false") +
           ",\"node\":" + (node.node > 0 ? std::to_string(node.node) : "null") +
           ",\"from\":" + JsonString(pc::VisibleText(node.from)) + "}";
  }
  return out + "]}";
}

void SortNodes(std::vector<NodeSummary>& nodes) {
  std::stable_sort(nodes.begin(), nodes.end(), [](const NodeSummary& a, const NodeSummary& b) {
    bool pagingA = a.activity == pc::NodeActivity::Paging;
    bool pagingB = b.activity == pc::NodeActivity::Paging;
    // When just one of the two is paging, a goes first exactly if it is that one; otherwise the
    // names decide.
    if (pagingA != pagingB) return pagingA;
    return a.name < b.name;
  });
}

}  // namespace web
