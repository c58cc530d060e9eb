// The page's messages to the web console over any bytes a WebSocket may carry, and the JSON
// strings the console writes back over any bytes. What holds:
// - a message is one of its kinds and nothing else: "leave" alone, open and shell with the
//   rest of the message as it came, keys from text, key and alt only, each a real key pair
//   (a character or a scan code), at most one key per byte of text;
// - a JSON string is quoted, holds no control byte, quote, backslash, markup or quote mark
//   as such, and its escapes give the input back byte for byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/fuzz_check.h"
#include "web/browser_messages.h"

namespace {

using tbfuzz::Check;
using web::BrowserMessage;

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void CheckMessage(std::string_view text) {
  BrowserMessage message = web::DecodeBrowserMessage(text);
  size_t space = text.find(' ');
  std::string_view verb = text.substr(0, space);
  std::string_view rest = space == std::string_view::npos ? "" : text.substr(space + 1);
  switch (message.kind) {
    case BrowserMessage::Kind::Open:
      Check(verb == "open" && !rest.empty() && message.node == rest, "open of the wrong node");
      break;
    case BrowserMessage::Kind::Leave:
      Check(text == "leave", "leave from something else");
      break;
    case BrowserMessage::Kind::ShellInput:
      Check(verb == "shell" && !rest.empty() && message.bytes == rest, "shell input changed");
      break;
    case BrowserMessage::Kind::Keys:
      Check(verb == "text" || verb == "key" || verb == "alt", "keys from another verb");
      Check(message.keys.size() <= rest.size(), "more keys than bytes");
      if (verb != "text") Check(message.keys.size() == 1, "a named key is not one key");
      for (const pc::KeyPair& key : message.keys) {
        Check(key.ch != 0 || key.scan != 0, "an empty key pair");
      }
      break;
    case BrowserMessage::Kind::Bad:
      Check(message.node.empty() && message.keys.empty() && message.bytes.empty(),
            "a bad message carries something");
      break;
  }
}

void CheckJson(std::string_view input) {
  std::string json = web::JsonString(input);
  Check(json.size() >= 2 && json.front() == '"' && json.back() == '"', "not a quoted string");
  std::string back;
  for (size_t i = 1; i + 1 < json.size(); ++i) {
    char c = json[i];
    uint8_t byte = uint8_t(c);
    Check(byte >= 0x20 && byte != 0x7F && c != '"' && c != '<' && c != '>' && c != '&' &&
              c != '\'',
          "a byte that needed escaping: " + std::to_string(byte));
    if (c != '\\') {
      back += c;
      continue;
    }
    Check(i + 5 < json.size() && json[i + 1] == 'u' && json[i + 2] == '0' && json[i + 3] == '0' &&
              Hex(json[i + 4]) >= 0 && Hex(json[i + 5]) >= 0,
          "an escape that is not \\u00XX");
    back += char(Hex(json[i + 4]) * 16 + Hex(json[i + 5]));
    i += 5;
  }
  Check(back == input, "the escapes do not give the input back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = tbfuzz::Bytes(data, size);
  CheckMessage(text);
  CheckJson(text);
  return 0;
}
