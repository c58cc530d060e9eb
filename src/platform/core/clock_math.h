// Calendar and BIOS-tick arithmetic on the machine's clock (microseconds since 1970-01-01 00:00
// local time).
#pragma once
#include <cstdint>

namespace pc {

constexpr int64_t kMicrosPerSecond = 1000000;
constexpr int64_t kMicrosPerDay = int64_t{86400} * kMicrosPerSecond;
// The timer runs at 1193180 Hz and interrupts every 65536 counts: about 18.2 ticks a second.
constexpr int64_t kTimerHz = 1193180;
constexpr int64_t kTimerCountsPerTick = 65536;

constexpr int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Ticks since midnight at a time of day.
constexpr uint32_t TicksAt(int64_t microsOfDay) {
  return uint32_t(microsOfDay * kTimerHz / (kTimerCountsPerTick * kMicrosPerSecond));
}

// The first time of day at which the tick count reaches ticks.
constexpr int64_t TickStartMicros(int64_t ticks) {
  int64_t scaled = ticks * kTimerCountsPerTick * kMicrosPerSecond;
  return (scaled + kTimerHz - 1) / kTimerHz;
}

struct CivilDate {
  int year, month, day;
};

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr int64_t DaysFromCivil(int year, int month, int day) {
  int64_t y = year - (month <= 2 ? 1 : 0);
  int64_t era = FloorDiv(y, 400);
  int64_t yoe = y - era * 400;
  int64_t mp = (month + 9) % 12;
  int64_t doy = (153 * mp + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

constexpr CivilDate CivilFromDays(int64_t days) {
  int64_t z = days + 719468;
  int64_t era = FloorDiv(z, 146097);
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int day = int(doy - (153 * mp + 2) / 5 + 1);
  int month = int(mp < 10 ? mp + 3 : mp - 9);
  int year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
  return {year, month, day};
}

// 0 = Sunday; 1970-01-01 was a Thursday.
constexpr int DayOfWeek(int64_t days) {
  int64_t r = (days + 4) % 7;
  return int(r < 0 ? r + 7 : r);
}

}  // namespace pc
