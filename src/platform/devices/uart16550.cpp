#include "platform/devices/uart16550.h"

#include "platform/devices/uart_registers.h"

namespace pc {

using namespace uart;

namespace {
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
}  // namespace

Uart16550::Uart16550(UartBank& bank, int number, uint16_t base, int irq, LineBackend* backend)
    : PortDevice(true), bank_(bank), number_(number), base_(base), irq_(irq), backend_(backend) {}

void Uart16550::CheckLineAttached() {
  // Opened means DTR or OUT2 raised; a mere probe of the registers is no use of the port.
  if (backend_ != nullptr || !(mcr_ & (kMcrDtr | kMcrOut2))) return;
  StopForPortWithoutLine(number_, BitsPerSecond());
}

uint32_t Uart16550::BitsPerSecond() const {
  return kClockHz / (divisor_ == 0 ? 65536u : divisor_);
}

void Uart16550::Connect() {
  if (backend_ != nullptr) backend_->Attach(this);
  connected_ = true;
}

void Uart16550::AttachLine(LineBackend* backend) {
  backend_ = backend;
  formatReported_ = false;
  controlReported_ = false;
  if (backend_ == nullptr) return;
  backend_->Attach(this);
  ReportLineFormat();
  ReportControlLines();
}

uint8_t Uart16550::InRegister(unsigned reg) {
  switch (reg) {
    case kData: {
      if (lcr_ & kLcrDlab) return divisor_ & 0xFF;
      if (!rx_.empty()) {
        lastRx_ = rx_.front();
        rx_.pop_front();
        timeoutPending_ = false;
        RestartTimeout();
        NoteActivity();
        RequestPump();
        UpdateInterrupt();
      }
      return lastRx_;  // an empty buffer still shows the last byte, as the chip does
    }
    case kIntEnable:
      return (lcr_ & kLcrDlab) ? divisor_ >> 8 : ier_;
    case kIntIdent: {
      NotePoll();
      uint8_t id = Identify();
      if (id == kIirThrEmpty) {  // reading the identification ends a transmitter interrupt
        threPending_ = false;
        UpdateInterrupt();
      }
      return id | (fifoEnabled_ ? kIirFifosOn : 0x00);
    }
    case kLineControl:
      return lcr_;
    case kModemControl:
      return mcr_;
    case kLineStatus:
      NotePoll();
      // Bytes go to the backend at once, so the transmitter is always empty.
      return (rx_.empty() ? 0 : kLsrDataReady) | kLsrThrEmpty | kLsrTransmitterEmpty;
    case kModemStatus: {
      NotePoll();
      CheckLineAttached();
      uint8_t value = msr_;
      if (msr_ & kMsrDeltaMask) {  // reading clears the change bits
        msr_ &= kMsrLinesMask;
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
      if (lcr_ & kLcrDlab) {
        divisor_ = (divisor_ & 0xFF00) | value;
        ReportLineFormat();
        return;
      }
      CheckLineAttached();
      if (backend_ != nullptr) backend_->Transmit(value);
      // The holding register empties again at once: a fresh transmitter interrupt. With that
      // interrupt disabled the pending bit alone changes, which nothing sees until it is enabled.
      if (ier_ & kIerThrEmpty) {
        threPending_ = false;
        UpdateInterrupt();
        threPending_ = true;
        UpdateInterrupt();
      } else {
        threPending_ = true;
      }
      return;
    case kIntEnable:
      if (lcr_ & kLcrDlab) {
        divisor_ = uint16_t((divisor_ & 0x00FF) | (value << 8));
        ReportLineFormat();
        return;
      }
      if (!(ier_ & kIerThrEmpty) && (value & kIerThrEmpty)) {
        threPending_ = true;  // the holding register is empty
      }
      ier_ = value & kIerMask;
      UpdateInterrupt();
      return;
    case kFifoControl: {
      bool enable = value & kFcrEnable;
      if (enable != fifoEnabled_ || (enable && (value & kFcrClearReceive))) {
        rx_.clear();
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
      lcr_ = value;
      ReportLineFormat();
      return;
    case kModemControl: {
      // The same value again (the driver raises its lines before every byte) changes nothing:
      // the lines are reported, and the interrupt output looked at, only when they change.
      uint8_t changed = mcr_ ^ (value & kMcrMask);
      mcr_ = value & kMcrMask;
      if (changed & (kMcrDtr | kMcrRts) || !controlReported_) ReportControlLines();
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
  if (rx_.size() >= FifoCapacity()) return false;
  lineQuiet_ = false;
  rx_.push_back(byte);
  RestartTimeout();
  NoteActivity();
  UpdateInterrupt();
  return true;
}

void Uart16550::ReceivedAll() {
  if (lineQuiet_) return;
  lineQuiet_ = true;
  RestartTimeout();
  ClockAdvanced(MachineNowMicros());
}

void Uart16550::ModemLines(bool dcd, bool cts) {
  uint8_t lines = (cts ? kMsrCts : 0) | (backend_ != nullptr ? kMsrDsr : 0) | (dcd ? kMsrDcd : 0);
  uint8_t changed = (msr_ ^ lines) & kMsrLinesMask;
  if (connected_ && changed) {  // the backend's first report during Attach is the start state
    if (changed & kMsrCts) msr_ |= kMsrDeltaCts;
    if (changed & kMsrDsr) msr_ |= kMsrDeltaDsr;
    if (changed & kMsrDcd) msr_ |= kMsrDeltaDcd;
    NoteActivity();
  }
  msr_ = (msr_ & kMsrDeltaMask) | lines;
  UpdateInterrupt();
}

uint8_t Uart16550::Identify() const {
  if (ier_ & kIerReceivedData) {
    if (!rx_.empty() && (!fifoEnabled_ || rx_.size() >= TriggerLevel())) return kIirReceivedData;
    if (timeoutPending_ && !rx_.empty()) return kIirTimeout;
  }
  if ((ier_ & kIerThrEmpty) && threPending_) return kIirThrEmpty;
  if ((ier_ & kIerModemStatus) && (msr_ & kMsrDeltaMask)) return kIirModemStatus;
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

int64_t Uart16550::CharacterMicros() const {
  int64_t bits = 1 + ((lcr_ & kLcrWordLengthMask) + 5) + ((lcr_ & kLcrParityOn) ? 1 : 0) +
                 ((lcr_ & kLcrTwoStop) ? 2 : 1);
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
  bool output = (mcr_ & kMcrOut2) && Identify() != kIirNone;
  if (output == output_) return;
  output_ = output;
  bank_.OutputChanged(irq_);
}

void Uart16550::ReportLineFormat() {
  if (lcr_ & kLcrDlab) return;  // the program is still loading the divisor latch
  uint32_t bps = BitsPerSecond();
  int dataBits = (lcr_ & kLcrWordLengthMask) + 5;
  int stopBits = (lcr_ & kLcrTwoStop) ? 2 : 1;
  char parity = 'N';
  if (lcr_ & kLcrParityOn) {
    if (lcr_ & kLcrParityStick)
      parity = (lcr_ & kLcrParityEven) ? 'S' : 'M';  // stick parity: space or mark
    else
      parity = (lcr_ & kLcrParityEven) ? 'E' : 'O';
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
  if (backend_ != nullptr) backend_->SetLineFormat(bps, dataBits, parity, stopBits);
}

void Uart16550::ReportControlLines() {
  bool dtr = mcr_ & kMcrDtr, rts = mcr_ & kMcrRts;
  if (controlReported_ && dtr == reportedDtr_ && rts == reportedRts_) return;
  controlReported_ = true;
  reportedDtr_ = dtr;
  reportedRts_ = rts;
  if (backend_ != nullptr) backend_->SetControlLines(dtr, rts);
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

void UartBank::OutputChanged(int irq) {
  bool high = false;
  for (auto& port : ports_) high = high || (port->Irq() == irq && port->InterruptOutput());
  SetIrqLine(irq, high);
}

}  // namespace pc
