// Key input with the watchdog: merges the local keyboard and the caller's bytes, and ends the
// door on carrier loss (noticed while waiting too), time used up or three idle minutes.
#pragma once
#include <cstdint>

namespace door {

uint8_t GetKey();
// In remote mode, ends the door with the carrier-loss exit when the caller's carrier is gone.
// GetKey tests it on every waiting pass; other waits for the caller call it themselves.
void WatchCarrier();
bool KeyWaiting();
int16_t WaitRemoteByte(int16_t seconds);
bool ProbeAnsi();

}  // namespace door
