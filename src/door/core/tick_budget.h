// Bounded waits counted in BIOS timer ticks: the low word of the tick counter, and a budget
// that each observed change of it spends by one, however far the counter moved.
#pragma once
#include <cstdint>

#include "platform/core/memory.h"

namespace door {

inline uint16_t TickCount() { return pc::PeekW(pc::kBiosSegment, pc::kBiosTickCount); }

struct TickBudget {
  uint16_t last;
  int16_t left;

  // False once the budget is spent.
  bool Spend() {
    uint16_t now = TickCount();
    if (now == last) return true;
    last = now;
    --left;
    return left > 0;
  }
};

}  // namespace door
