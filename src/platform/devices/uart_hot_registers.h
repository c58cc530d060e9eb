// The registers of a UART that a sending program reads and writes for every byte, and the
// port bus's own place for those of the UART it serves inline (ports.h). The values the inline
// code reads straight away (the line status, the quiet modem control and status, whether a byte
// goes to the wire at once) follow the others: each setter brings them up to date, so no change
// can leave them stale.
#pragma once
#include <cstdint>

#include "platform/core/line_backend.h"
#include "platform/devices/uart_registers.h"

namespace pc {

class UartHotRegisters {
 public:
  UartHotRegisters() { Follow(); }

  LineBackend* Backend() const { return backend_; }  // the wire; nullptr: none attached
  uint8_t Ier() const { return ier_; }
  uint8_t Lcr() const { return lcr_; }
  uint8_t Mcr() const { return mcr_; }
  uint8_t Msr() const { return msr_; }  // line states in bits 4-7, changes in bits 0-3
  bool ThrePending() const { return threPending_; }
  bool ControlReported() const { return controlReported_; }  // the wire heard mcr's lines

  // The line status register, as the receive FIFO leaves it (bytes go to the wire at once, so
  // the transmitter is always empty).
  uint8_t Lsr() const { return lsr_; }
  // A write of this value to the modem control register changes nothing: mcr once the backend
  // has heard its lines, else 0xFF (no value the register takes).
  uint8_t QuietMcr() const { return quietMcr_; }
  // The modem status when reading it changes nothing (a wire, no change bits), else a value
  // with change bits.
  uint8_t QuietMsr() const { return quietMsr_; }
  // A byte written to the data register goes to the wire at once: a wire, the divisor latch
  // off, the transmitter interrupt off.
  bool SendsAtOnce() const { return sendsAtOnce_; }

  void SetBackend(LineBackend* backend) {
    backend_ = backend;
    Follow();
  }
  void SetIer(uint8_t value) {
    ier_ = value;
    Follow();
  }
  void SetLcr(uint8_t value) {
    lcr_ = value;
    Follow();
  }
  void SetMcr(uint8_t value) {
    mcr_ = value;
    Follow();
  }
  void SetMsr(uint8_t value) {
    msr_ = value;
    Follow();
  }
  void SetDataReady(bool ready) {
    dataReady_ = ready;
    Follow();
  }
  void SetControlReported(bool reported) {
    controlReported_ = reported;
    Follow();
  }
  // Nothing follows the pending transmitter interrupt.
  void SetThrePending(bool pending) { threPending_ = pending; }

 private:
  void Follow() {
    using namespace uart;
    lsr_ = (dataReady_ ? kLsrDataReady : 0) | kLsrThrEmpty | kLsrTransmitterEmpty;
    quietMcr_ = controlReported_ ? mcr_ : 0xFF;
    const bool wired = backend_ != nullptr;
    quietMsr_ = wired && !(msr_ & kMsrDeltaMask) ? msr_ : kMsrDeltaMask;
    sendsAtOnce_ = wired && !(lcr_ & kLcrDlab) && !(ier_ & kIerThrEmpty);
  }

  LineBackend* backend_ = nullptr;
  uint8_t ier_ = 0, lcr_ = 0x03, mcr_ = 0, msr_ = 0;
  bool dataReady_ = false;
  bool threPending_ = false;
  bool controlReported_ = false;
  // Following the others (Follow).
  uint8_t lsr_ = 0, quietMcr_ = 0xFF, quietMsr_ = 0x0F;
  bool sendsAtOnce_ = false;
};

// A port number no port reaches: the register is not served inline.
constexpr uint32_t kNoInlinePort = 0xFFFF0000u;

// The ports of the inline UART's registers, each compared whole with the port accessed.
struct InlinePorts {
  uint32_t data = kNoInlinePort, lineStatus = kNoInlinePort, modemStatus = kNoInlinePort,
           modemControl = kNoInlinePort;
};

// The UART served inline: the one the program last used, while nobody logs the ports (the
// machine chooses it); none when every port is kNoInlinePort. Its hot registers live here
// while it is the one (the UART itself works on them here then), so the inline code reaches
// them without a pointer.
struct InlineUart {
  InlinePorts ports;
  UartHotRegisters registers;
};

extern InlineUart gInlineUart;

}  // namespace pc
