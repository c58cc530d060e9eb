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

namespace pc {

// A record of the program's BIOS, DOS and multitasker calls (Intr, and the OS/2 idle HLT, which
// stands in the record as its opcode), for tests that check which service routine ran.
constexpr uint8_t kHaltOpcode = 0xF4;

struct ServiceCall {
  uint8_t interrupt;  // the interrupt number, or kHaltOpcode
  uint16_t ax;        // AX as the call was made (0 for the HLT)
  bool operator==(const ServiceCall&) const = default;
};

void SetCallLogging(bool on);
const std::vector<ServiceCall>& CallLog();
void ClearCallLog();

}  // namespace pc
