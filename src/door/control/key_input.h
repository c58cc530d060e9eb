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

// Reads one key of the sysop's keyboard: a plain key is returned, an extended key is acted on
// and gives 0. GetKey takes every local key through the reader installed here, the sysop's keys
// (the door's start-up installs them); with none installed an extended key is read and dropped.
using LocalKeyReader = uint8_t (*)();
void SetLocalKeyReader(LocalKeyReader reader);

}  // namespace door
