// The serial port driver at the register level of an 8250/16550 UART. The receive interrupt
// alone writes the ring's bytes, its WriteIndex and XoffHold; the main flow writes ReadIndex.
// Multi-step register sequences run with interrupts disabled so the handler never sees them
// half done.
#include "door/comm/serial_driver.h"

#include "door/core/door_info.h"
#include "door/core/tick_budget.h"
#include "platform/core/line_attach.h"
#include "platform/dos/dos.h"
#include "platform/devices/ports.h"
#include "platform/devices/uart_registers.h"
#include "platform/core/program_data.h"

namespace door {

ComPort gComPort;
const pc::InitialData kComPortData(gComPort);
RxRing gRxRing;
const pc::InitialData kRxRingData(gRxRing);

namespace {

using namespace pc::uart;

constexpr uint8_t kXon = 0x11, kXoff = 0x13;

constexpr int16_t kSendBudgetTicks = 2160;    // about 119 seconds of tick changes per byte
constexpr uint16_t kRingSize = sizeof(RxRing::Data);

uint16_t Reg(uint16_t offset) { return static_cast<uint16_t>(gComPort.BaseAddress + offset); }

// ComOpen sets the base address; before that there is no UART to address (port 0 is not one).
bool EverOpened() { return gComPort.BaseAddress != 0; }

uint16_t NextIndex(uint16_t index) { return static_cast<uint16_t>((index + 1) % kRingSize); }

void StoreReceived(uint8_t c) {
  uint16_t next = NextIndex(gRxRing.WriteIndex);
  // A full ring keeps its 1023 unread bytes and loses the new one, rather than catching up
  // with ReadIndex and reading as empty.
  if (next == gRxRing.ReadIndex) return;
  gRxRing.Data[gRxRing.WriteIndex] = c;
  gRxRing.WriteIndex = next;
}

// The rest of a wait for bit in port, read once and found clear: each observed tick spends
// the budget, and the port is read again. Returns what is left of the budget, spent (left at
// 0 or below) when the bit never came.
[[gnu::noinline]] TickBudget WaitForBit(uint16_t port, uint8_t bit, TickBudget budget) {
  do {
    if (!budget.Spend()) return budget;
  } while (!(pc::PortIn(port) & bit));
  return budget;
}

bool Spent(const TickBudget& budget) { return budget.left <= 0; }

}  // namespace

void ComOpen(int16_t port) {
  if (gComPort.PortOpen || port < 1 || port > 4) return;

  // The start-up refuses overrides outside 0-15; anything else still means the standard line.
  int16_t irq = gDoor.IrqOverride;
  if (irq < 0 || irq > 15) irq = 0;
  if (irq == 0) irq = static_cast<int16_t>(kComIrq[port - 1]);

  if (irq > 7) {
    gComPort.SecondPic = 1;
    gComPort.PicBase = pc::kPic2Command;
  } else {
    gComPort.SecondPic = 0;
    gComPort.PicBase = pc::kPic1Command;
  }
  gComPort.BaseAddress = kComBase[port - 1];
  gComPort.IntVector = static_cast<uint16_t>(gComPort.SecondPic ? irq + 0x68 : irq + 8);
  gComPort.PicMask = static_cast<uint16_t>(1u << (irq % 8));

  // Clears a byte and an interrupt identification left over from before the door.
  (void)pc::PortIn(Reg(kData));
  (void)pc::PortIn(Reg(kIntIdent));

  pc::DisableInterrupts();
  uint8_t vector = static_cast<uint8_t>(gComPort.IntVector);
  gComPort.SavedVector = pc::GetIntVec(vector);
  pc::SetIntVec(vector, ComInterrupt);
  gRxRing.ReadIndex = 0;
  gRxRing.WriteIndex = 0;
  pc::PortOut(Reg(kModemControl),
              static_cast<uint8_t>(pc::PortIn(Reg(kModemControl)) | kMcrOut2 | kMcrDtr | kMcrRts));
  pc::PortOut(Reg(kIntEnable), kIerReceivedData);
  uint16_t maskPort = static_cast<uint16_t>(gComPort.PicBase + 1);
  pc::PortOut(maskPort, static_cast<uint8_t>(pc::PortIn(maskPort) & ~gComPort.PicMask));
  pc::EnableInterrupts();

  ComSetFifo(14);
  gComPort.PortOpen = true;
}

void ComClose() {
  if (!gComPort.PortOpen) return;
  gComPort.PortOpen = false;
  ComSetFifo(0);

  pc::DisableInterrupts();
  uint16_t maskPort = static_cast<uint16_t>(gComPort.PicBase + 1);
  pc::PortOut(maskPort, static_cast<uint8_t>(pc::PortIn(maskPort) | gComPort.PicMask));
  pc::PortOut(Reg(kIntEnable), 0x00);
  pc::PortOut(Reg(kModemControl), static_cast<uint8_t>(pc::PortIn(Reg(kModemControl)) & ~kMcrOut2));
  pc::SetIntVec(static_cast<uint8_t>(gComPort.IntVector), gComPort.SavedVector);
  pc::EnableInterrupts();

  // DTR stays on so the modem keeps the call for the BBS.
  pc::PortOut(Reg(kModemControl), static_cast<uint8_t>(pc::PortIn(Reg(kModemControl)) & ~kMcrRts));
}

void ComConfigure(int32_t speed, int16_t dataBits, int16_t parity, int16_t stopBits) {
  if (!gComPort.PortOpen) return;
  ComSetSpeed(speed);
  ComSetLine(dataBits, parity, stopBits);
}

void ComSetSpeed(int32_t speed) {
  if (speed == 0 || !EverOpened()) return;
  // The remainder is lost: a speed that does not divide the clock runs a little fast.
  int32_t divisor = static_cast<int32_t>(kClockHz) / speed;
  uint8_t low = static_cast<uint8_t>(divisor & 0xFF);
  uint8_t high = static_cast<uint8_t>((divisor >> 8) & 0xFF);

  pc::DisableInterrupts();
  uint8_t lineControl = pc::PortIn(Reg(kLineControl));
  pc::PortOut(Reg(kLineControl), static_cast<uint8_t>(lineControl | kLcrDlab));
  pc::PortOut(Reg(kData), low);
  pc::PortOut(Reg(kIntEnable), high);
  pc::PortOut(Reg(kLineControl), lineControl);
  pc::EnableInterrupts();
}

void ComSetLine(int16_t dataBits, int16_t parity, int16_t stopBits) {
  if (parity < 0 || parity > 2 || dataBits < 5 || dataBits > 8 || stopBits < 1 || stopBits > 2) {
    return;
  }
  if (!EverOpened()) return;
  uint8_t value = static_cast<uint8_t>(dataBits - 5);
  if (stopBits != 1) value |= kLcrTwoStop;
  if (parity == 2) value |= kLcrParityOn;                   // odd
  if (parity == 1) value |= kLcrParityOn | kLcrParityEven;  // even

  pc::DisableInterrupts();
  pc::PortOut(Reg(kLineControl), value);  // DLAB and break off as well
  pc::EnableInterrupts();
}

void ComSetFifo(int16_t level) {
  if (!EverOpened()) return;
  uint8_t control;
  switch (level) {
    case 1: control = kFcrEnable | kFcrTrigger1; break;
    case 4: control = kFcrEnable | kFcrTrigger4; break;
    case 8: control = kFcrEnable | kFcrTrigger8; break;
    case 14: control = kFcrEnable | kFcrTrigger14; break;
    default: control = 0x00; break;  // FIFOs off
  }
  pc::PortOut(Reg(kFifoControl), control);
}

bool ComCharReady() { return gRxRing.ReadIndex != gRxRing.WriteIndex; }

uint16_t ComReadByte() {
  if (!EverOpened() || gRxRing.ReadIndex == gRxRing.WriteIndex) return 0xFFFF;
  uint8_t b = gRxRing.Data[gRxRing.ReadIndex];
  gRxRing.ReadIndex = NextIndex(gRxRing.ReadIndex);
  return b;
}

namespace {

// One byte's steps on the port at base, laid out in each caller so that a string's bytes
// share one call. The base stays put while the port is open (the interrupt handler never
// changes it), so a caller reads it once.
[[gnu::always_inline]] inline void SendByte(uint16_t base, uint8_t b) {
  const auto reg = [base](uint16_t offset) { return static_cast<uint16_t>(base + offset); };
  TickBudget budget{TickCount(), kSendBudgetTicks};

  pc::PortOut(reg(kModemControl),
              static_cast<uint8_t>(pc::PortIn(reg(kModemControl)) | kMcrOut2 | kMcrRts | kMcrDtr));

  // The common case, the bit already set, reads the port once and keeps the waits out of line.
  if (gComPort.CtsFlow == 1 && !(pc::PortIn(reg(kModemStatus)) & kMsrCts)) {
    budget = WaitForBit(reg(kModemStatus), kMsrCts, budget);
    if (Spent(budget)) return;
  }
  // The caller asked for a pause: no time limit, only XON, another byte or a lost carrier end it.
  if (gComPort.XonXoff == 1) {
    while (gComPort.XoffHold == 1 && (pc::PortIn(reg(kModemStatus)) & kMsrDcd)) {
    }
  }
  if (!(pc::PortIn(reg(kLineStatus)) & kLsrThrEmpty) &&
      Spent(WaitForBit(reg(kLineStatus), kLsrThrEmpty, budget))) {
    return;
  }

  pc::DisableInterrupts();
  pc::PortOut(reg(kData), b);
  pc::EnableInterrupts();
}

}  // namespace

void ComSendByte(uint8_t b) {
  const uint16_t base = gComPort.BaseAddress;
  if (base != 0) SendByte(base, b);  // 0: never opened
}

void ComSendBytes(std::string_view s) {
  const uint16_t base = gComPort.BaseAddress;
  if (base == 0) return;  // never opened
  for (unsigned char c : s) SendByte(base, c);
}

bool ComCarrier() {
  if (!EverOpened()) return false;
  return (pc::PortIn(Reg(kModemStatus)) & kMsrDcd) != 0;
}

void ComInterrupt() {
  uint16_t base = gComPort.BaseAddress;
  if ((pc::PortIn(static_cast<uint16_t>(base + kIntIdent)) & kIirIdMask8250) == kIirReceivedData) {
    // Empties the receive FIFO in one pass, XON and XOFF included: bytes left behind would
    // raise no new edge at the interrupt controller.
    do {
      uint8_t c = pc::PortIn(static_cast<uint16_t>(base + kData));
      if (gComPort.XonXoff == 1 && c == kXoff) {
        gComPort.XoffHold = 1;
      } else if (gComPort.XonXoff == 1 && c == kXon) {
        gComPort.XoffHold = 0;
      } else {
        gComPort.XoffHold = 0;
        StoreReceived(c);
      }
    } while (pc::PortIn(static_cast<uint16_t>(base + kLineStatus)) & kLsrDataReady);
  }
  if (gComPort.SecondPic) pc::PortOut(pc::kPic2Command, pc::kPicEndOfInterrupt);
  pc::PortOut(pc::kPic1Command, pc::kPicEndOfInterrupt);
}

int ComAttachLine(int16_t port, uint8_t kind, int32_t handle) {
  if (port < 1 || port > 4) return pc::dos::kInvalidFunction;
  // The service takes a 16-bit handle; a larger one cannot name anything it could attach.
  if (handle < 0 || handle > 0xFFFF) return pc::dos::kInvalidHandle;
  pc::Regs regs;
  regs.set_ah(pc::kAttachLineFunction);
  regs.set_al(kind);
  regs.bx = static_cast<uint16_t>(handle);
  regs.dx = static_cast<uint16_t>(port - 1);
  pc::Intr(pc::kSerialServicesInterrupt, regs);
  if (regs.flags & pc::kCarryFlag) return regs.ax;
  return 0;
}

bool ComHasLine(int16_t port) {
  if (port < 1 || port > 4) return false;
  pc::Regs regs;
  regs.set_ah(pc::kLineQueryFunction);
  regs.dx = static_cast<uint16_t>(port - 1);
  pc::Intr(pc::kSerialServicesInterrupt, regs);
  return !(regs.flags & pc::kCarryFlag) && regs.ax == 1;
}

}  // namespace door
