// The wire behind an emulated UART. A backend only moves bytes and reports the modem lines; it
// knows nothing of UART registers, and the UART knows nothing of the host.
#pragma once
#include <cstdint>
#include <limits>
#include <string>

namespace pc {

// What the UART offers its backend.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // Offers one received byte; false when the receive FIFO has no room (the backend keeps it).
  virtual bool Receive(uint8_t byte) = 0;
  // DCD (carrier) and CTS as the wire shows them.
  virtual void ModemLines(bool dcd, bool cts) = 0;
  // A line with no real speed has handed over everything the host gave it: no further byte is
  // on its way, so bytes below the FIFO's trigger level need not wait out the character timeout.
  virtual void ReceivedAll() {}
};

// Room a backend may offer for the bytes sent next: Send stores each byte at next and moves
// next on, up to end, instead of calling Transmit; the bytes are the backend's as if given to
// Transmit one by one, and it takes them in before it does anything else. The backend opens
// the room (after a Transmit) and closes it again; nullptr: no room.
struct SendRoom {
  uint8_t* next = nullptr;
  uint8_t* end = nullptr;
};

// A backend may wrap another (the host's caller character set line does): a call added here must
// be passed on by such a wrapper too, or the wrapped line never gets it.
class LineBackend {
 public:
  virtual ~LineBackend() = default;
  // One byte for the wire as the UART sends it: into the room while it has space (one store),
  // else through Transmit. True when it went through Transmit, whose news may raise an
  // interrupt.
  bool Send(uint8_t byte) {
    if (sendRoom_.next != sendRoom_.end) {
      *sendRoom_.next++ = byte;
      return false;
    }
    Transmit(byte);
    return true;
  }
  bool OffersRoom() const { return sendRoom_.next != nullptr; }

  virtual void Attach(LineSink* sink) = 0;
  // Takes one byte for the wire. A host line may queue it until SendQueued or the next pump.
  virtual void Transmit(uint8_t byte) = 0;
  virtual void SetControlLines(bool dtr, bool rts) = 0;
  virtual void SetLineFormat(uint32_t bitsPerSecond, int dataBits, char parity, int stopBits) = 0;
  // Called at the machine's entry points: hand received bytes and line changes to the sink,
  // and queued bytes to the host.
  virtual void Pump() = 0;
  // After an idle wait in which WaitDescriptor showed no news: everything Pump does except
  // asking the host for input it does not have.
  virtual void PumpWithoutNews() { Pump(); }
  // At the machine's entry points while the program runs (about once a millisecond): as Pump,
  // but a host line may keep a young, small output queue for one write later, and ask the host
  // for input less often while it had none.
  virtual void PumpWhileBusy() { Pump(); }
  // Before the machine waits: hand what Transmit queued to the host.
  virtual void SendQueued() {}
  // For the idle wait: a descriptor that becomes readable when the wire has news (-1: none),
  // one that becomes writable when queued bytes can move on (-1: nothing waits to be sent),
  // and the host time of the next scripted event (simulated lines).
  virtual int WaitDescriptor() const { return -1; }
  virtual int WriteWaitDescriptor() const { return -1; }
  virtual int64_t NextEventMicros() const { return std::numeric_limits<int64_t>::max(); }
  // A line whose modem lines can only be learnt by asking (a serial device): the machine pumps
  // it at every tick while it waits, as a UART shows its modem status at once.
  virtual bool SensesLinesByPolling() const { return false; }
  // Where the caller is, for the sysop: "203.0.113.5:41234" ("[2001:db8::1]:23") for a line
  // on a network socket; empty for any other.
  virtual std::string PeerAddress() const { return {}; }

 protected:
  // The backend's own to open and close. A backend that wraps another offers no room of its
  // own unless it passes on what is stored there.
  SendRoom sendRoom_;
};

}  // namespace pc
