// Giving up time slices under DESQview, Windows in enhanced mode or an OS/2 DOS box.
#pragma once
#include <cstdint>

namespace door {

struct MultitaskerState {
  uint16_t kind = 0;  // what the probe found, for ReleaseTimeSlice
};
extern MultitaskerState gMultitasker;

uint16_t MultitaskerProbe();
void ReleaseTimeSlice();

}  // namespace door
