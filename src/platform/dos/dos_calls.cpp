// DOS's register-only functions (int 21h): clock, version, interrupt vectors, drives, exit.
#include "platform/core/clock_math.h"
#include "platform/dos/dos.h"
#include "platform/core/machine_access.h"
#include "platform/devices/bus.h"
#include "platform/dos/dos_file_system.h"
#include "platform/dos/dos_file_system_impl.h"
#include "platform/core/host.h"
#include "platform/dos/dos_services.h"
#include "platform/core/program.h"

namespace pc {

namespace {

bool IsDesqviewCheck(const Regs& regs) {
  return regs.ax == 0x2B01 && regs.cx == 0x4445 && regs.dx == 0x5351;
}

// IOCTL get device information (AX=4400h) for handle BX.
void DeviceInformation(Regs& regs) {
  constexpr uint16_t kDevice = 0x0080, kConsoleIn = 0x0001, kConsoleOut = 0x0002, kSpecial = 0x0010,
                     kNotEof = 0x0040, kStringsSupported = 0x8000;
  constexpr uint16_t kConsole =
      kStringsSupported | kDevice | kNotEof | kSpecial | kConsoleIn | kConsoleOut;
  uint16_t info = 0;
  if (regs.bx == dos::kStdInput || regs.bx == dos::kStdOutput) {
    // Standard input and output are the console while the PC has a local screen.
    info = MachineHost().HasLocalScreen() ? kConsole : uint16_t(kDevice | kNotEof);
  } else if (regs.bx <= 4) {
    info = kDevice | kNotEof;  // standard error (the host's), AUX, PRN
  } else {
    uint32_t position = 0;
    if (dos::Seek(regs.bx, 0, dos::SeekFrom::Current, position) != dos::kOk) {
      regs.ax = dos::kInvalidHandle;
      regs.flags |= kCarryFlag;
      return;
    }
    Regs drive;
    drive.ax = 0x1900;
    MachineDos().DriveCall(drive);
    info = drive.al() & 0x3F;  // a file: the drive it is on (the current one)
  }
  regs.dx = info;
  regs.flags &= ~kCarryFlag;
}

}  // namespace

void DosCall(Regs& regs) {
  switch (regs.ah()) {
    case 0x0E:
    case 0x19:
      MachineDos().DriveCall(regs);
      return;
    case 0x25:
      if (InterruptHandler handler; VectorOfToken(regs.dx, handler)) SetIntVec(regs.al(), handler);
      return;
    case 0x2A: {
      RefreshClock();
      NoteSecondsRead();  // the date turns with the seconds at midnight
      CivilDate date = CivilFromDays(ClockDay());
      regs.cx = uint16_t(date.year);
      regs.set_dh(uint8_t(date.month));
      regs.set_dl(uint8_t(date.day));
      regs.set_al(uint8_t(DayOfWeek(ClockDay())));
      return;
    }
    case 0x2B:
      // The clock belongs to the host: no date is ever set. The same call with the DESQview
      // signature is that multitasker's presence check.
      regs.set_al(IsDesqviewCheck(regs) && MachineSetupInfo().multitasker.desqview ? 0x00 : 0xFF);
      return;
    case 0x2C: {
      NotePoll();
      RefreshClock();
      // A program waiting on the DOS clock is woken when its seconds change; its hundredths
      // move on while it sleeps, as they do for a program a multitasker has put to sleep.
      NoteSecondsRead();
      int64_t micros = ClockMicros() - ClockDay() * kMicrosPerDay;
      int64_t seconds = micros / kMicrosPerSecond;
      regs.set_ch(uint8_t(seconds / 3600));
      regs.set_cl(uint8_t(seconds / 60 % 60));
      regs.set_dh(uint8_t(seconds % 60));
      regs.set_dl(uint8_t(micros % kMicrosPerSecond / 10000));
      return;
    }
    case 0x30:
      regs.set_al(MachineSetupInfo().multitasker.dosMajor);
      regs.set_ah(MachineSetupInfo().multitasker.dosMinor);
      regs.bx = 0;
      regs.cx = 0;
      return;
    case 0x35:
      regs.bx = VectorToken(GetIntVec(regs.al()));
      return;
    case 0x44:
      if (regs.al() == 0x00) DeviceInformation(regs);
      return;
    case 0x4C:
      Halt(regs.al());
    default:
      return;
  }
}

void CriticalSectionCall(Regs& regs) {
  int& open = MachineDos().impl().criticalSections;
  if (regs.ah() == 0x80) {
    if (open++ == 0) MachineHost().HoldEndSignals(true);
  } else if (regs.ah() == 0x81 && open > 0) {
    if (--open == 0) MachineHost().HoldEndSignals(false);
  }
}

}  // namespace pc
