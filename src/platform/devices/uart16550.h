// The PC's four serial ports as 16550 UARTs: the register file, the 16-byte receive FIFO with
// its trigger levels and character timeout, and the interrupt line. The wire behind each is a
// LineBackend; with none attached the port has no carrier and CTS is low, and a program that
// opens such a port and uses it is stopped with a notice that names the port's setting.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>

#include "platform/core/line_backend.h"
#include "platform/devices/bus.h"
#include "platform/devices/uart_hot_registers.h"
#include "platform/devices/uart_registers.h"

namespace pc {

class UartBank;

class Uart16550 : public PortDevice, public TimedDevice, public LineSink {
 public:
  // number: the port's COM number (1-4).
  Uart16550(UartBank& bank, int number, uint16_t base, int irq, LineBackend* backend);

  uint16_t Base() const { return base_; }
  int Irq() const { return irq_; }
  bool InterruptOutput() const { return output_; }  // OUT2 and an enabled interrupt pending
  // The hot registers move to place (the port bus's own, while it serves this port inline) or,
  // with nullptr, back into the port; the port works on them wherever they are.
  void MoveHotRegisters(UartHotRegisters* place);

  // PortDevice. The registers a sending program reads and writes for every byte are served
  // by the port bus itself from the hot registers while nothing else is due (ports.h); these
  // take every access.
  uint8_t In(uint16_t port) override { return InRegister(unsigned(port - base_)); }
  void Out(uint16_t port, uint8_t value) override { OutRegister(unsigned(port - base_), value); }
  // TimedDevice: the character timeout of the receive FIFO
  int64_t NextDeadlineMicros() const override;
  void ClockAdvanced(int64_t nowMicros) override;
  // LineSink
  bool Receive(uint8_t byte) override;
  void ModemLines(bool dcd, bool cts) override;
  void ReceivedAll() override;

  // Attaches the backend; its first report of the modem lines is the power-on state.
  void Connect();
  // A line plugged into a port that had none, as a cable would be: the modem lines change (with
  // their delta bits), and the line gets the speed, format and control lines programmed so far.
  void AttachLine(LineBackend* backend);

 private:
  uint8_t InRegister(unsigned reg);
  void OutRegister(unsigned reg, uint8_t value);
  uint8_t Identify() const;  // IIR bits 0-3
  size_t FifoCapacity() const { return fifoEnabled_ ? 16 : 1; }
  size_t TriggerLevel() const;
  int64_t CharacterMicros() const;  // one character at the programmed speed and format
  void RestartTimeout();
  void UpdateInterrupt();
  void ReportLineFormat();
  void ReportControlLines();
  uint32_t BitsPerSecond() const;
  // An opened port without a line that the program uses stops the program (see bus.h).
  void CheckLineAttached();

  UartBank& bank_;
  int number_;
  uint16_t base_;
  int irq_;
  // The registers read and written for every byte sent, the wire among them; the port bus
  // serves their common accesses inline (ports.h). They are in ownHot_ or where the bus keeps
  // them; hot_ says where. They change only through their setters, which keep the values
  // the inline code reads up to date.
  UartHotRegisters ownHot_;
  UartHotRegisters* hot_ = &ownHot_;
  bool connected_ = false;

  std::deque<uint8_t> rx_;
  uint8_t lastRx_ = 0;
  uint8_t scratch_ = 0;
  uint8_t fcr_ = 0;  // trigger bits as last written
  bool fifoEnabled_ = false;
  uint16_t divisor_ = 12;  // 9600 bit/s until the program sets a speed

  bool timeoutPending_ = false;
  int64_t timeoutAt_ = std::numeric_limits<int64_t>::max();
  bool lineQuiet_ = false;  // the backend has nothing more on its way: no timeout to wait out
  bool output_ = false;

  bool formatReported_ = false;
  uint32_t reportedBps_ = 0;
  int reportedData_ = 0, reportedStop_ = 0;
  char reportedParity_ = 0;
  bool reportedDtr_ = false, reportedRts_ = false;
};

// COM1-COM4 at their standard bases and interrupt lines (uart_registers.h). Two ports share
// each line; a port drives it only while its OUT2 is on, so the line is high while either does.
class UartBank {
 public:
  explicit UartBank(const std::array<LineBackend*, 4>& backends);
  UartBank(const UartBank&) = delete;
  UartBank& operator=(const UartBank&) = delete;

  // Attaches the ports to the bus and the clock and connects the backends.
  void Install();
  Uart16550& Port(int index) { return *ports_[index]; }
  void OutputChanged(int irq);

 private:
  std::array<std::unique_ptr<Uart16550>, 4> ports_;
};

}  // namespace pc
