// The caller's time, read from the console's clock and the door record's start time.
#include "door/core/caller_time.h"

#include "console/console.h"
#include "door/core/door_info.h"

namespace door {

namespace {

constexpr int32_t kSecondsPerDay = 86400;

}  // namespace

int32_t SecondsOfDay() {
  con::ClockTime t = con::ConGetTime();
  return int32_t{t.hour} * 3600 + int32_t{t.minute} * 60 + int32_t{t.second};
}

int32_t ElapsedSeconds(int32_t earlier, int32_t later) {
  if (later >= earlier) return later - earlier;
  return later + kSecondsPerDay - earlier;
}

int16_t MinutesOn() {
  int32_t start = int32_t{gDoor.StartHour} * 3600 + int32_t{gDoor.StartMinute} * 60 +
                  int32_t{gDoor.StartSecond};
  return static_cast<int16_t>(ElapsedSeconds(start, SecondsOfDay()) / 60);
}

int16_t MinutesRemaining() { return static_cast<int16_t>(gDoor.MinutesLeft - MinutesOn()); }

}  // namespace door
