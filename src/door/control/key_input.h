// Key input with the watchdog: merges the local keyboard and the caller's bytes, and ends the
// door on carrier loss, time used up or three idle minutes.
#pragma once
#include <cstdint>

namespace door {

uint8_t GetKey();
bool KeyWaiting();
int16_t WaitRemoteByte(int16_t seconds);
bool ProbeAnsi();
int32_t SecondsOfDay();
int32_t ElapsedSeconds(int32_t earlier, int32_t later);  // with one midnight wrap
int16_t MinutesOn();
int16_t MinutesRemaining();

}  // namespace door
