// What the multitasker probes find: DESQview's int 15h and set-date signature, Windows's and
// OS/2's int 2Fh services and the DOS version, as answers configured per host. Time-slice
// releases block until input or the next timer tick.
#include "platform/machine/machine_internal.h"

namespace pc {

namespace {

struct Preset {
  const char* name;
  MultitaskerHost host;
};

constexpr Preset kPresets[] = {
    {"none", {false, 0, 6, 22}},    {"desqview", {true, 0, 6, 22}},  {"windows", {false, 3, 6, 22}},
    {"os2-2.0", {false, 0, 20, 0}}, {"os2-2.1", {false, 0, 20, 10}},
};

bool WindowsEnhanced(const MultitaskerHost& host) {
  return host.windowsReply >= 3 && host.windowsReply != 0x80 && host.windowsReply != 0xFF;
}

bool Os2Box(const MultitaskerHost& host) {
  return host.dosMajor >= 20;
}

}  // namespace

std::optional<MultitaskerHost> FindMultitaskerPreset(const std::string& name) {
  for (const Preset& preset : kPresets) {
    if (name == preset.name) return preset.host;
  }
  return std::nullopt;
}

MultitaskerHost MultitaskerPreset(const std::string& name) {
  return FindMultitaskerPreset(name).value_or(kPresets[0].host);
}

void MultiplexCall(Regs& regs) {
  Machine& m = TheMachine();
  const MultitaskerHost& host = m.setup.multitasker;
  if (regs.ax == 0x1600) {
    if (host.windowsReply != 0) regs.set_al(host.windowsReply);
    return;
  }
  if (regs.ax == 0xD700) {  // the node driver is resident
    regs.set_al(0xFF);
    return;
  }
  if (regs.ax == 0x1680 && (WindowsEnhanced(host) || Os2Box(host))) {
    m.ReleaseTimeSlice();
    regs.set_al(0x00);
  }
}

void SystemServicesCall(Regs& regs) {
  Machine& m = TheMachine();
  if (regs.ah() == 0x86) {  // wait CX:DX microseconds
    m.Delay((int64_t(regs.cx) << 16) | regs.dx);
    regs.flags &= ~kCarryFlag;
    return;
  }
  if (!m.setup.multitasker.desqview) return;
  // DESQview: 1000h gives up the time slice; 101Ah and 1025h switch to and from its stack.
  if (regs.ax == 0x1000) m.ReleaseTimeSlice();
}

}  // namespace pc
