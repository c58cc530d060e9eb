// Multitasker support: a detector and a release routine for each kind, in two tables indexed by
// the kind (0: none, whose detector never answers and whose release does nothing).
#include "door/comm/multitasker.h"

#include "platform/core/cpu.h"
#include "platform/core/program_data.h"

namespace door {

MultitaskerState gMultitasker;
const pc::InitialData kMultitaskerData(gMultitasker);

namespace {

constexpr int kKinds = 5;

bool NeverPresent() {
  return false;
}

bool DesqviewPresent() {
  // DESQview answers a set-date call with an impossible date; plain DOS refuses it with FFh.
  pc::Regs r;
  r.ax = 0x2B01;
  r.cx = 0x4445;  // "DE"
  r.dx = 0x5351;  // "SQ"
  pc::Intr(0x21, r);
  return r.al() != 0xFF;
}

bool WindowsPresent() {
  pc::Regs r;
  r.ax = 0x1600;
  pc::Intr(0x2F, r);
  uint8_t reply = r.al();
  return reply >= 3 && reply != 0x80 && reply != 0xFF;
}

struct DosVersion {
  uint8_t major, minor;
};

DosVersion GetDosVersion() {
  pc::Regs r;
  r.set_ah(0x30);
  pc::Intr(0x21, r);
  return DosVersion{r.al(), r.ah()};
}

bool Os2Box20Present() {
  DosVersion v = GetDosVersion();
  return v.major >= 20 && v.minor < 10;
}

bool Os2Box21Present() {
  DosVersion v = GetDosVersion();
  return v.major >= 20 && v.minor >= 10;
}

void ReleaseNothing() {}

void ReleaseDesqview() {
  // Switch to DESQview's stack, give up the slice, switch back.
  static constexpr uint16_t kCalls[] = {0x101A, 0x1000, 0x1025};
  for (uint16_t function : kCalls) {
    pc::Regs r;
    r.ax = function;
    pc::Intr(0x15, r);
  }
}

void ReleaseVirtualMachine() {
  pc::Regs r;
  r.ax = 0x1680;
  pc::Intr(0x2F, r);
}

void ReleaseOs2Box() {
  // The idle call is a HLT, which only returns on an interrupt.
  if (!pc::InterruptsEnabled()) pc::EnableInterrupts();
  pc::HaltWithOs2Signature();
}

using Detector = bool (*)();
using Release = void (*)();

constexpr Detector kDetectors[kKinds] = {NeverPresent, DesqviewPresent, WindowsPresent,
                                         Os2Box20Present, Os2Box21Present};
constexpr Release kReleases[kKinds] = {ReleaseNothing, ReleaseDesqview, ReleaseVirtualMachine,
                                       ReleaseVirtualMachine, ReleaseOs2Box};

}  // namespace

uint16_t MultitaskerProbe() {
  gMultitasker.kind = 0;
  for (uint16_t kind = 1; kind < kKinds; ++kind) {
    if (kDetectors[kind]()) {
      gMultitasker.kind = kind;
      break;
    }
  }
  return gMultitasker.kind;
}

void ReleaseTimeSlice() {
  if (gMultitasker.kind < kKinds) kReleases[gMultitasker.kind]();
}

}  // namespace door
