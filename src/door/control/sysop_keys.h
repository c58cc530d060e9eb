// The sysop's function keys at the local keyboard.
#pragma once
#include <cstdint>

namespace door {

constexpr uint8_t kScanAltD = 0x20, kScanF6 = 0x40, kScanF7 = 0x41, kScanF9 = 0x43,
                  kScanF10 = 0x44, kScanHome = 0x47;

// Reads one local key: a plain key is returned, an extended key is acted on and gives 0.
uint8_t HandleLocalKey();

// An extended key at the local logon's name prompt: F9 ends the door there too; the other keys
// need a caller and do nothing yet.
void HandleLogonKey(uint8_t scan);

}  // namespace door
