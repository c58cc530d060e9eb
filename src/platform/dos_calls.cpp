// DOS's register-only functions (int 21h): clock, version, interrupt vectors, drives, exit.
#include "platform/clock_math.h"
#include "platform/machine_internal.h"
#include "platform/program.h"

namespace pc {

namespace {

bool IsDesqviewCheck(const Regs& regs) {
  return regs.ax == 0x2B01 && regs.cx == 0x4445 && regs.dx == 0x5351;
}

// Handlers travel through registers as numbers: AH=35h hands out a number for the handler in
// BX, and AH=25h takes such a number in DX.
uint16_t TokenOf(Machine& m, InterruptHandler handler) {
  for (size_t i = 0; i < m.vectorTokens.size(); ++i) {
    if (m.vectorTokens[i] == handler) return uint16_t(i + 1);
  }
  m.vectorTokens.push_back(handler);
  return uint16_t(m.vectorTokens.size());
}

}  // namespace

void DosCall(Regs& regs) {
  Machine& m = TheMachine();
  switch (regs.ah()) {
    case 0x0E:
    case 0x19:
      m.dos.DriveCall(regs);
      return;
    case 0x25:
      if (regs.dx >= 1 && regs.dx <= m.vectorTokens.size()) {
        SetIntVec(regs.al(), m.vectorTokens[regs.dx - 1]);
      }
      return;
    case 0x2A: {
      m.Refresh();
      CivilDate date = CivilFromDays(m.day);
      regs.cx = uint16_t(date.year);
      regs.set_dh(uint8_t(date.month));
      regs.set_dl(uint8_t(date.day));
      regs.set_al(uint8_t(DayOfWeek(m.day)));
      return;
    }
    case 0x2B:
      // The clock belongs to the host: no date is ever set. The same call with the DESQview
      // signature is that multitasker's presence check.
      regs.set_al(IsDesqviewCheck(regs) && m.setup.multitasker.desqview ? 0x00 : 0xFF);
      return;
    case 0x2C: {
      NotePoll();
      m.Refresh();
      int64_t micros = m.now - m.day * kMicrosPerDay;
      int64_t seconds = micros / kMicrosPerSecond;
      regs.set_ch(uint8_t(seconds / 3600));
      regs.set_cl(uint8_t(seconds / 60 % 60));
      regs.set_dh(uint8_t(seconds % 60));
      regs.set_dl(uint8_t(micros % kMicrosPerSecond / 10000));
      return;
    }
    case 0x30:
      regs.set_al(m.setup.multitasker.dosMajor);
      regs.set_ah(m.setup.multitasker.dosMinor);
      regs.bx = 0;
      regs.cx = 0;
      return;
    case 0x35:
      regs.bx = TokenOf(m, GetIntVec(regs.al()));
      return;
    case 0x4C:
      Halt(regs.al());
    default:
      return;
  }
}

}  // namespace pc
