// The wire behind an emulated UART. A backend only moves bytes and reports the modem lines; it
// knows nothing of UART registers, and the UART knows nothing of the host.
#pragma once
#include <cstdint>
#include <limits>

namespace pc {

// What the UART offers its backend.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // Offers one received byte; false when the receive FIFO has no room (the backend keeps it).
  virtual bool Receive(uint8_t byte) = 0;
  // DCD (carrier) and CTS as the wire shows them.
  virtual void ModemLines(bool dcd, bool cts) = 0;
};

class LineBackend {
 public:
  virtual ~LineBackend() = default;
  virtual void Attach(LineSink* sink) = 0;
  virtual void Transmit(uint8_t byte) = 0;
  virtual void SetControlLines(bool dtr, bool rts) = 0;
  virtual void SetLineFormat(uint32_t bitsPerSecond, int dataBits, char parity, int stopBits) = 0;
  // Called at the machine's entry points: hand received bytes and line changes to the sink.
  virtual void Pump() = 0;
  // For the idle wait: a descriptor that becomes readable when the wire has news (-1: none),
  // and the host time of the next scripted event (simulated lines).
  virtual int WaitDescriptor() const { return -1; }
  virtual int64_t NextEventMicros() const { return std::numeric_limits<int64_t>::max(); }
};

}  // namespace pc
