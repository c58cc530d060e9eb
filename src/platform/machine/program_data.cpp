#include "platform/core/program_data.h"

#include <utility>
#include <vector>

namespace pc {

namespace {

// Built on first use: module state registers during static initialisation, in any order.
std::vector<std::function<void()>>& Resets() {
  static std::vector<std::function<void()>> resets;
  return resets;
}

}  // namespace

void RegisterProgramData(std::function<void()> reset) { Resets().push_back(std::move(reset)); }

void ResetProgramData() {
  for (const std::function<void()>& reset : Resets()) reset();
}

}  // namespace pc
