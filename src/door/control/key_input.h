// Key input with the watchdog: merges the local keyboard and the caller's bytes, and ends the
// door on carrier loss, time used up or three idle minutes.
#pragma once
#include <cstdint>

namespace door {

uint8_t GetKey();
bool KeyWaiting();
int16_t WaitRemoteByte(int16_t seconds);
bool ProbeAnsi();

}  // namespace door
