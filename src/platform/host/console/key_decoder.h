// Turns the bytes a terminal sends for keys into BIOS key pairs: plain keys, the CSI and SS3
// forms of the cursor and function keys (xterm, tmux/screen, the Linux console, rxvt), the
// terminal's own forms from its terminfo entry, ESC-prefixed Alt combinations, and UTF-8 text
// mapped back to code page 437. A pure function of the bytes, so the host only feeds it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/host.h"

namespace pc {

enum class ExtendedKey : uint8_t {
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Home,
  Up,
  PgUp,
  Left,
  Right,
  End,
  Down,
  PgDn,
  Ins,
  Del,
};

// Modifier keys held with an extended key.
struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// The BIOS pair of an extended key: character 0 and the scan code the PC gives for it with
// those modifiers (Alt wins over Ctrl, Ctrl over Shift, as in the BIOS).
KeyPair ExtendedKeyPair(ExtendedKey key, KeyModifiers modifiers = {});

// The BIOS pair of a byte typed as a plain key (CR, Backspace, Tab, control and ASCII keys).
KeyPair PlainKeyPair(uint8_t byte);

// The BIOS pair of Alt with a letter or digit key; character 0 and scan 0 when there is none.
KeyPair AltKeyPair(uint8_t byte);

// A terminal's own byte sequence for a key (from its terminfo entry).
struct TerminalKeySequence {
  std::string bytes;
  ExtendedKey key;
};

// The terminfo capability names of the keys, for the host to look up.
struct TerminfoKeyName {
  const char* capability;
  ExtendedKey key;
};
const std::vector<TerminfoKeyName>& TerminfoKeyNames();

struct KeyDecodeResult {
  std::vector<KeyPair> keys;
  size_t consumed = 0;  // bytes used; the rest is the start of a sequence still arriving
};

// Decodes as many keys as the bytes hold. Without escapeDelayPassed, an ESC or an incomplete
// sequence or UTF-8 character at the end is left unconsumed, since more bytes may follow; once
// the escape delay has passed with nothing more, a lone ESC is the Escape key.
KeyDecodeResult DecodeTerminalKeys(std::string_view bytes,
                                   const std::vector<TerminalKeySequence>& terminalKeys,
                                   bool escapeDelayPassed);

}  // namespace pc
