// How devices plug into the emulated PC (platform-internal): port ranges on the bus, IRQ lines
// into the two 8259s, and the machine's clock and idle bookkeeping.
#pragma once
#include <cstdint>
#include <limits>

namespace pc {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;
  // A 16550 UART (uart16550.h): the machine makes its register accesses, which come several
  // times for every byte a program sends, without the virtual call.
  bool IsUart() const { return uart_; }

 protected:
  PortDevice() = default;
  explicit PortDevice(bool uart) : uart_(uart) {}

 private:
  bool uart_ = false;
};

// Puts a device at ports first .. first + count - 1.
void AttachPorts(uint16_t first, uint16_t count, PortDevice* device);

// The level of an IRQ line (0-15). The 8259s latch a request on a rising edge (edge-triggered,
// as on the PC); delivery happens at the next entry point with interrupts enabled.
void SetIrqLine(int irq, bool high);

// Shows the screen as video memory holds it now (before the terminal is handed to a child);
// nothing without an installed machine.
void PresentScreenNow();
// Hands what the lines queued for the wire to the host now (before a child takes over).
void SendLineOutput();
// The host's time moved on while the machine was not looking (a child ran): the next entry
// point reads the clock. Nothing without an installed machine.
void ClockMovedOn();

// The machine's clock: local time in microseconds since 1970-01-01 00:00, set at start and
// counted on the host's monotonic clock from then on.
int64_t MachineNowMicros();

// Idle bookkeeping for devices: a poll of a status that did not change (counts towards idling),
// and news (input arrived, output happened) that resets the count.
void NotePoll();
void NoteActivity();
// A device made room for input its backend may still hold (the program read the receive
// FIFO): the backends are pumped at the next entry point, without waiting for the rate limit.
void RequestPump();

// A program opened serial port number (1-4), which has no line attached, and now uses it: it
// sends, or looks at the modem lines. Nothing will ever answer there (a send would wait for a
// CTS that never comes), so the machine stops the program at once, exit handlers and all, with
// a line on standard error that names the port, its speed and the setting that attaches a line.
[[noreturn]] void StopForPortWithoutLine(int number, uint32_t bitsPerSecond);

// A device that needs the machine to wake at a time (the UART's character timeout).
class TimedDevice {
 public:
  virtual ~TimedDevice() = default;
  virtual int64_t NextDeadlineMicros() const { return std::numeric_limits<int64_t>::max(); }
  virtual void ClockAdvanced(int64_t nowMicros) = 0;
};
void AttachTimedDevice(TimedDevice* device);

}  // namespace pc
