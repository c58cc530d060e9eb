// Measuring how much of a core something uses: process CPU time over wall time, and a spinning
// loop measured in the same run as the baseline of one fully used core.
#pragma once
#include <time.h>

#include <chrono>

namespace bench {

inline double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline double WallSeconds() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

struct Usage {
  double cpu = 0;
  double wall = 0;
  long passes = 0;
  double Share() const { return wall > 0 ? cpu / wall : 0; }
  // This usage as a fraction of the baseline's (the baseline is one fully used core).
  double RatioTo(const Usage& baseline) const {
    return baseline.Share() > 0 ? Share() / baseline.Share() : 1.0;
  }
};

// A loop that never waits: what one fully used core looks like to the same measurement.
inline Usage SpinBaseline(double seconds = 1.0) {
  Usage u;
  double cpu0 = CpuSeconds(), wall0 = WallSeconds();
  volatile unsigned long sink = 0;
  while (WallSeconds() - wall0 < seconds) {
    for (int i = 0; i < 10000; ++i) sink = sink + static_cast<unsigned long>(i);
    ++u.passes;
  }
  u.cpu = CpuSeconds() - cpu0;
  u.wall = WallSeconds() - wall0;
  return u;
}

}  // namespace bench
