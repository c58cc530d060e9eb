// The key decoder over any bytes a terminal may send. The first input byte chooses a table of
// the terminal's own key sequences (bits 0-1) and the length of the pieces the bytes arrive in
// (bits 2-7); the rest are the bytes. What holds:
// - once the escape delay has passed, every byte is used;
// - before it, what is left is short and is the start of a sequence still arriving (ESC or a
//   UTF-8 lead byte);
// - keys do not depend on how the bytes were cut into pieces, as long as the host feeds them
//   the way it does (the rest kept and decoded again with the next piece), except that a CSI
//   whose parameter and intermediate bytes run past 32 bytes is dropped at whatever point the
//   buffer then ends;
// - without ESC in the bytes, every ASCII byte is a key of its own, in order (DEL as Backspace):
//   a byte that is not UTF-8 never takes a plain key with it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/console/key_decoder.h"
#include "support/fuzz_check.h"

namespace {

using pc::ExtendedKey;
using pc::KeyPair;
using pc::TerminalKeySequence;
using tbfuzz::Check;

constexpr uint8_t kEsc = 0x1B;
constexpr size_t kLongestPending = 40;

const std::vector<TerminalKeySequence>& Table(int which) {
  static const std::vector<TerminalKeySequence> tables[4] = {
      {},
      // An xterm entry: the same forms the decoder knows by itself.
      {{"\x1bOP", ExtendedKey::F1}, {"\x1b[15~", ExtendedKey::F5}, {"\x1b[H", ExtendedKey::Home},
       {"\x1b[A", ExtendedKey::Up}, {"\x1b[3~", ExtendedKey::Del}},
      // Odd entries: one the prefix of another, one without ESC, ESC alone, forms the decoder
      // reads otherwise by itself.
      {{"\x1b[1", ExtendedKey::Home}, {"\x1b[1;5A", ExtendedKey::F12}, {"\x7f", ExtendedKey::Del},
       {"\x1b", ExtendedKey::F2}, {"\x1bOA", ExtendedKey::F9}, {"\x1b[[A", ExtendedKey::F10},
       {"\x1bx", ExtendedKey::End}},
      // The Linux console.
      {{"\x1b[[A", ExtendedKey::F1}, {"\x1b[[E", ExtendedKey::F5}, {"\x1b[1~", ExtendedKey::Home},
       {"\x1b[4~", ExtendedKey::End}, {"\x1b[G", ExtendedKey::PgDn}},
  };
  return tables[which];
}

bool IsUtf8Lead(uint8_t b) {
  return b >= 0xC2 && b <= 0xF4;
}

// Parameter and intermediate bytes.
bool IsCsiBody(uint8_t b) {
  return b >= 0x20 && b <= 0x3F;
}

// ESC [ with a run of parameter and intermediate bytes long enough to meet the 32-byte cut.
bool HasOverlongCsi(std::string_view bytes) {
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (static_cast<uint8_t>(bytes[i]) != kEsc || bytes[i + 1] != '[') continue;
    size_t j = i + 2;
    while (j < bytes.size() && IsCsiBody(static_cast<uint8_t>(bytes[j]))) ++j;
    if (j - (i + 2) >= 29) return true;
  }
  return false;
}

std::string KeysText(const std::vector<KeyPair>& keys) {
  std::string s;
  for (const KeyPair& k : keys) {
    s += std::to_string(k.ch) + "/" + std::to_string(k.scan) + " ";
  }
  return s;
}

bool SameKeys(const std::vector<KeyPair>& a, const std::vector<KeyPair>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].ch != b[i].ch || a[i].scan != b[i].scan) return false;
  }
  return true;
}

// As the host does it: each piece is added to what was left, decoded without the escape delay,
// and the used bytes removed; at the end the delay passes.
std::vector<KeyPair> DecodeInPieces(std::string_view bytes, size_t piece,
                                    const std::vector<TerminalKeySequence>& table) {
  std::vector<KeyPair> keys;
  std::string pending;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    pending.append(bytes.substr(at, piece));
    pc::KeyDecodeResult r = pc::DecodeTerminalKeys(pending, table, false);
    Check(r.consumed <= pending.size(), "more bytes used than there were");
    std::string_view rest = std::string_view(pending).substr(r.consumed);
    Check(rest.size() <= kLongestPending,
          "before the escape delay " + std::to_string(rest.size()) + " bytes are left");
    if (!rest.empty()) {
      uint8_t first = static_cast<uint8_t>(rest[0]);
      Check(first == kEsc || IsUtf8Lead(first),
            "what is left starts with byte " + std::to_string(first));
    }
    keys.insert(keys.end(), r.keys.begin(), r.keys.end());
    pending.erase(0, r.consumed);
  }
  pc::KeyDecodeResult last = pc::DecodeTerminalKeys(pending, table, true);
  Check(last.consumed == pending.size(), "after the escape delay bytes are left");
  keys.insert(keys.end(), last.keys.begin(), last.keys.end());
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::vector<TerminalKeySequence>& table = Table(data[0] & 3);
  size_t piece = 1 + (data[0] >> 2);
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  pc::KeyDecodeResult all = pc::DecodeTerminalKeys(bytes, table, true);
  Check(all.consumed == bytes.size(), "after the escape delay bytes are left");

  std::vector<KeyPair> whole = DecodeInPieces(bytes, bytes.size() + 1, table);
  if (!HasOverlongCsi(bytes)) {
    std::vector<KeyPair> pieces = DecodeInPieces(bytes, piece, table);
    Check(SameKeys(whole, pieces), "in pieces of " + std::to_string(piece) + ": " +
                                       KeysText(pieces) + "; at once: " + KeysText(whole));
  }

  if (bytes.find(static_cast<char>(kEsc)) == std::string_view::npos) {
    std::string typed, got;
    for (char c : bytes) {
      uint8_t b = static_cast<uint8_t>(c);
      if (b < 0x80) typed.push_back(b == 0x7F ? '\b' : c);
    }
    for (const KeyPair& k : whole) {
      if (k.ch < 0x80) got.push_back(static_cast<char>(k.ch));
    }
    Check(got == typed, "ASCII keys lost or changed: " + KeysText(whole));
  }
  return 0;
}
