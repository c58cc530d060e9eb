/*
 * Turns register accesses from the program and events from the wire into port state, and derives
 * one interrupt level from that state. Received bytes wait in rx_ until the data register is read,
 * while sent bytes go straight to the backend. Code that changes an interrupt condition finishes
 * with UpdateInterrupt, which asks Identify for the pending cause and tells the bank only when the
 * level changes. The bank then combines the ports that share an IRQ. Speed, format and control
 * lines reach the backend only when they differ from what was last reported.
 */
#include "platform/devices/uart16550.h"

#include "platform/devices/uart_registers.h"

namespace pc {

using namespace uart;

InlineUart gInlineUart;

namespace {
// Stands for no deadline.
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
}  // namespace

Uart16550::Uart16550(UartBank& bank, int number, uint16_t base, int irq, LineBackend* backend)
    : PortDevice(true), bank_(bank), number_(number), base_(base), irq_(irq) {
  hot_->SetBackend(backend);
}

// Copies the whole register set before switching hot_, so the port continues with the same values.
// The copy overwrites whatever is at place, so another port still working there must be moved back
// with nullptr first.
void Uart16550::MoveHotRegisters(UartHotRegisters* place) {
  if (place == nullptr) place = &ownHot_;
  if (place == hot_) return;
  *place = *hot_;
  hot_ = place;
}

void Uart16550::CheckLineAttached() {
  // Opened means DTR or OUT2 raised; a mere probe of the registers is no use of the port.
  if (hot_->Backend() != nullptr || !(hot_->Mcr() & (kMcrDtr | kMcrOut2))) return;
  StopForPortWithoutLine(number_, BitsPerSecond());
}

uint32_t Uart16550::BitsPerSecond() const {
  // A divisor of 0 counts as 65536; 12 gives 115200 / 12 = 9600.
  return kClockHz / (divisor_ == 0 ? 65536u : divisor_);
}

void Uart16550::Connect() {
  if (hot_->Backend() != nullptr) hot_->Backend()->Attach(this);
  // Set after Attach, so that a ModemLines call made from inside it stores the lines without
  // change bits.
  connected_ = true;
}

void Uart16550::AttachLine(LineBackend* backend) {
  hot_->SetBackend(backend);
  // Both reports are marked as made even while no backend is there to hear them. Without clearing
  // the marks, a new line would not hear settings programmed before it was attached.
  formatReported_ = false;
  hot_->SetControlReported(false);
  if (backend == nullptr) return;
  hot_->Backend()->Attach(this);
  ReportLineFormat();
  ReportControlLines();
}

uint8_t Uart16550::InRegister(unsigned reg) {
  switch (reg) {
    case kData: {
      if (hot_->Lcr() & kLcrDlab) return divisor_ & 0xFF;
      if (!rx_.empty()) {
        lastRx_ = rx_.front();
        rx_.pop_front();
        hot_->SetDataReady(!rx_.empty());
        // Each read ends a pending timeout and starts the wait again for the bytes that remain.
        timeoutPending_ = false;
        RestartTimeout();
        NoteActivity();
        RequestPump();
        UpdateInterrupt();
      }
      return lastRx_;  // an empty buffer still shows the last byte, as the chip does
    }
    case kIntEnable:
      return (hot_->Lcr() & kLcrDlab) ? divisor_ >> 8 : hot_->Ier();
    case kIntIdent: {
      NotePoll();
      uint8_t id = Identify();
      // Only the cause actually shown is cleared. With received data pending as well, the read
      // gives that first and the transmitter interrupt stays pending for a later read.
      if (id == kIirThrEmpty) {  // reading the identification ends a transmitter interrupt
        hot_->SetThrePending(false);
        UpdateInterrupt();
      }
      return id | (fifoEnabled_ ? kIirFifosOn : 0x00);
    }
    case kLineControl:
      return hot_->Lcr();
    case kModemControl:
      return hot_->Mcr();
    case kLineStatus:
      NotePoll();
      return hot_->Lsr();
    case kModemStatus: {
      NotePoll();
      CheckLineAttached();
      uint8_t value = hot_->Msr();
      // The program gets the change bits once: 0x31 is returned, 0x30 is kept.
      if (value & kMsrDeltaMask) {  // reading clears the change bits
        hot_->SetMsr(value & kMsrLinesMask);
        UpdateInterrupt();
      }
      return value;
    }
    default:
      return scratch_;
  }
}

void Uart16550::OutRegister(unsigned reg, uint8_t value) {
  switch (reg) {
    case kData:
      if (hot_->Lcr() & kLcrDlab) {
        divisor_ = (divisor_ & 0xFF00) | value;
        ReportLineFormat();
        return;
      }
      CheckLineAttached();
      if (hot_->Backend() != nullptr) hot_->Backend()->Transmit(value);
      // The holding register empties again at once: a fresh transmitter interrupt. With that
      // interrupt disabled the pending bit alone changes, which nothing sees until it is enabled.
      if (hot_->Ier() & kIerThrEmpty) {
        // The pending bit drops and rises so that the output does too, unless another cause holds
        // it high. The interrupt controller latches rising edges, so a level that merely stayed
        // high would bring no new interrupt.
        hot_->SetThrePending(false);
        UpdateInterrupt();
        hot_->SetThrePending(true);
        UpdateInterrupt();
      } else {
        hot_->SetThrePending(true);
      }
      return;
    case kIntEnable:
      if (hot_->Lcr() & kLcrDlab) {
        divisor_ = uint16_t((divisor_ & 0x00FF) | (value << 8));
        ReportLineFormat();
        return;
      }
      // Only switching the enable from off to on raises this; writing IER again with the bit
      // already set does not.
      if (!(hot_->Ier() & kIerThrEmpty) && (value & kIerThrEmpty)) {
        hot_->SetThrePending(true);  // the holding register is empty
      }
      hot_->SetIer(value & kIerMask);
      UpdateInterrupt();
      return;
    case kFifoControl: {
      bool enable = value & kFcrEnable;
      // Switching the FIFO on or off discards waiting bytes, as does the clear bit while the FIFO
      // is enabled.
      if (enable != fifoEnabled_ || (enable && (value & kFcrClearReceive))) {
        rx_.clear();
        hot_->SetDataReady(false);
        timeoutPending_ = false;
        RequestPump();
      }
      fifoEnabled_ = enable;
      if (enable) fcr_ = value & kFcrTriggerMask;
      RestartTimeout();
      UpdateInterrupt();
      return;
    }
    case kLineControl:
      hot_->SetLcr(value);
      // The write that clears DLAB is the one that passes a newly loaded divisor to the backend.
      ReportLineFormat();
      return;
    case kModemControl: {
      // The same value again (the driver raises its lines before every byte) changes nothing:
      // the lines are reported, and the interrupt output looked at, only when they change.
      uint8_t changed = hot_->Mcr() ^ (value & kMcrMask);
      hot_->SetMcr(value & kMcrMask);
      // The second condition lets a first write be reported even when it leaves DTR and RTS low.
      if (changed & (kMcrDtr | kMcrRts) || !hot_->ControlReported()) ReportControlLines();
      if (changed & kMcrOut2) UpdateInterrupt();
      return;
    }
    case kLineStatus:
    case kModemStatus:
      return;  // status registers: writes have no effect
    default:
      scratch_ = value;
  }
}

int64_t Uart16550::NextDeadlineMicros() const {
  if (fifoEnabled_ && !timeoutPending_ && !rx_.empty()) return timeoutAt_;
  return kNever;
}

void Uart16550::ClockAdvanced(int64_t nowMicros) {
  if (fifoEnabled_ && !timeoutPending_ && !rx_.empty() && nowMicros >= timeoutAt_) {
    timeoutPending_ = true;
    UpdateInterrupt();
  }
}

bool Uart16550::Receive(uint8_t byte) {
  // A refused byte changes nothing here. The limit is 16 bytes with the FIFO on and 1 with it off.
  if (rx_.size() >= FifoCapacity()) return false;
  lineQuiet_ = false;
  rx_.push_back(byte);
  hot_->SetDataReady(true);
  RestartTimeout();
  NoteActivity();
  UpdateInterrupt();
  return true;
}

void Uart16550::ReceivedAll() {
  if (lineQuiet_) return;
  lineQuiet_ = true;
  // With lineQuiet_ set the deadline becomes the present moment, so the ClockAdvanced call below
  // can raise the timeout now, without waiting for a later clock step.
  RestartTimeout();
  ClockAdvanced(MachineNowMicros());
}

void Uart16550::ModemLines(bool dcd, bool cts) {
  uint8_t lines =
      (cts ? kMsrCts : 0) | (hot_->Backend() != nullptr ? kMsrDsr : 0) | (dcd ? kMsrDcd : 0);
  uint8_t msr = hot_->Msr();
  uint8_t changed = (msr ^ lines) & kMsrLinesMask;
  if (connected_ && changed) {  // the backend's first report during Attach is the start state
    if (changed & kMsrCts) msr |= kMsrDeltaCts;
    if (changed & kMsrDsr) msr |= kMsrDeltaDsr;
    if (changed & kMsrDcd) msr |= kMsrDeltaDcd;
    NoteActivity();
  }
  // Change bits not yet read are kept and new ones added. From 0x00, a wired port with CTS and DCD
  // raised goes to 0xBB once connected.
  hot_->SetMsr(uint8_t((msr & kMsrDeltaMask) | lines));
  UpdateInterrupt();
}

// The order of the tests is the interrupt priority. With a trigger level of 8, three waiting bytes
// give no received-data cause, but give kIirTimeout once the timeout is pending. It must stay free
// of side effects, because UpdateInterrupt calls it too.
uint8_t Uart16550::Identify() const {
  if (hot_->Ier() & kIerReceivedData) {
    if (!rx_.empty() && (!fifoEnabled_ || rx_.size() >= TriggerLevel())) return kIirReceivedData;
    if (timeoutPending_ && !rx_.empty()) return kIirTimeout;
  }
  if ((hot_->Ier() & kIerThrEmpty) && hot_->ThrePending()) return kIirThrEmpty;
  if ((hot_->Ier() & kIerModemStatus) && (hot_->Msr() & kMsrDeltaMask)) return kIirModemStatus;
  return kIirNone;
}

size_t Uart16550::TriggerLevel() const {
  switch (fcr_ & kFcrTriggerMask) {
    case kFcrTrigger1:
      return 1;
    case kFcrTrigger4:
      return 4;
    case kFcrTrigger8:
      return 8;
    default:
      return 14;
  }
}

// Counts start, data, parity and stop bits and rounds up. With 8 data bits, no parity, 1 stop bit
// and divisor 12, that is 10 bits and 1042 microseconds, so the FIFO timeout is 4168.
int64_t Uart16550::CharacterMicros() const {
  int64_t bits = 1 + ((hot_->Lcr() & kLcrWordLengthMask) + 5) + ((hot_->Lcr() & kLcrParityOn) ? 1 : 0) +
                 ((hot_->Lcr() & kLcrTwoStop) ? 2 : 1);
  int64_t divisor = divisor_ == 0 ? 65536 : divisor_;
  int64_t micros = (bits * divisor * 1000000 + kClockHz - 1) / kClockHz;
  return micros < 1 ? 1 : micros;
}

void Uart16550::RestartTimeout() {
  if (!fifoEnabled_ || rx_.empty()) {
    timeoutAt_ = kNever;
    return;
  }
  // Four character times of silence on a real wire; none when the line has said it is quiet.
  timeoutAt_ = MachineNowMicros() + (lineQuiet_ ? 0 : 4 * CharacterMicros());
}

void Uart16550::UpdateInterrupt() {
  bool output = (hot_->Mcr() & kMcrOut2) && Identify() != kIirNone;
  if (output == output_) return;
  // Stored before the call, because OutputChanged reads it back through InterruptOutput.
  output_ = output;
  bank_.OutputChanged(irq_);
}

void Uart16550::ReportLineFormat() {
  if (hot_->Lcr() & kLcrDlab) return;  // the program is still loading the divisor latch
  uint32_t bps = BitsPerSecond();
  int dataBits = (hot_->Lcr() & kLcrWordLengthMask) + 5;
  int stopBits = (hot_->Lcr() & kLcrTwoStop) ? 2 : 1;
  char parity = 'N';
  if (hot_->Lcr() & kLcrParityOn) {
    if (hot_->Lcr() & kLcrParityStick)
      parity = (hot_->Lcr() & kLcrParityEven) ? 'S' : 'M';  // stick parity: space or mark
    else
      parity = (hot_->Lcr() & kLcrParityEven) ? 'E' : 'O';
  }
  if (formatReported_ && bps == reportedBps_ && dataBits == reportedData_ &&
      stopBits == reportedStop_ && parity == reportedParity_) {
    return;
  }
  formatReported_ = true;
  reportedBps_ = bps;
  reportedData_ = dataBits;
  reportedStop_ = stopBits;
  reportedParity_ = parity;
  if (hot_->Backend() != nullptr) hot_->Backend()->SetLineFormat(bps, dataBits, parity, stopBits);
}

// ControlReported also decides whether QuietMcr offers the current value for inline writes, so it
// is set only once the lines have been through here.
void Uart16550::ReportControlLines() {
  bool dtr = hot_->Mcr() & kMcrDtr, rts = hot_->Mcr() & kMcrRts;
  if (hot_->ControlReported() && dtr == reportedDtr_ && rts == reportedRts_) return;
  hot_->SetControlReported(true);
  reportedDtr_ = dtr;
  reportedRts_ = rts;
  if (hot_->Backend() != nullptr) hot_->Backend()->SetControlLines(dtr, rts);
}

UartBank::UartBank(const std::array<LineBackend*, 4>& backends) {
  for (int i = 0; i < 4; ++i) {
    ports_[i] = std::make_unique<Uart16550>(*this, i + 1, kComBase[i], kComIrq[i], backends[i]);
  }
}

void UartBank::Install() {
  for (auto& port : ports_) {
    AttachPorts(port->Base(), kRegisterCount, port.get());
    AttachTimedDevice(port.get());
    port->Connect();
  }
}

// Recomputes the level from every port on this IRQ, so COM1 going low does not drop IRQ 4 while
// COM3 still holds it high.
void UartBank::OutputChanged(int irq) {
  bool high = false;
  for (auto& port : ports_) high = high || (port->Irq() == irq && port->InterruptOutput());
  SetIrqLine(irq, high);
}

}  // namespace pc
