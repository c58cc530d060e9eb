// The caller's time: the time of day in seconds, the minutes on since the start time and the
// minutes left of the visit, from the door record and the clock.
#pragma once
#include <cstdint>

namespace door {

int32_t SecondsOfDay();
int32_t ElapsedSeconds(int32_t earlier, int32_t later);  // with one midnight wrap
int16_t MinutesOn();
int16_t MinutesRemaining();

}  // namespace door
