// A record of the program's port accesses, for tests that check register sequences (the UART
// and interrupt-controller programming). Off until a test turns it on; it lives with the machine.
#pragma once
#include <cstdint>
#include <vector>

namespace pc {

struct PortAccess {
  bool write;
  uint16_t port;
  uint8_t value;  // the value written, or the value the read gave
  bool operator==(const PortAccess&) const = default;
};

void SetPortLogging(bool on);
const std::vector<PortAccess>& PortLog();
void ClearPortLog();

}  // namespace pc
