// The two 8259 interrupt controllers of the PC: the master at 0x20/0x21 (IRQ 0-7, vectors
// 08h-0Fh) and the slave at 0xA0/0xA1 (IRQ 8-15, vectors 70h-77h) cascaded on the master's IRQ 2.
// Requests latch on a rising edge of the line, as the PC programs them.
#pragma once
#include <cstdint>
#include <optional>

#include "platform/devices/bus.h"

namespace pc {

class Pic8259 {
 public:
  Pic8259(uint8_t vectorBase, uint8_t initialMask);

  // Level of input line 0-7; a rising edge latches a request.
  void SetLine(int line, bool high);
  // The highest-priority request that may interrupt now (unmasked and above everything in
  // service; fixed priority, line 0 highest), or -1.
  int PendingLine() const;
  // The CPU takes line's request: it goes from requested to in service. Gives the vector.
  uint8_t Acknowledge(int line);
  // A request that vanished before it was taken.
  void Drop(int line) {
    irr_ &= ~(1u << line);
    NoteRequests();
  }

  // Some request is latched and not masked (one load, asked at every entry of the program;
  // PendingLine then says whether it may interrupt now).
  bool Requested() const { return requested_; }
  uint8_t Irr() const { return irr_; }
  uint8_t Isr() const { return isr_; }
  uint8_t Imr() const { return imr_; }

  // offset 0: command port (ICW1, OCW2, OCW3; reads IRR or ISR), 1: data port (mask, ICW2-4).
  uint8_t Read(int offset) const;
  void Write(int offset, uint8_t value);

 private:
  uint8_t vectorBase_;
  void WriteRegister(int offset, uint8_t value);
  void NoteRequests() { requested_ = (irr_ & ~imr_) != 0; }

  uint8_t irr_ = 0, isr_ = 0, imr_;
  bool requested_ = false;  // irr_ & ~imr_, kept up to date by every change of either
  uint8_t levels_ = 0;
  bool readIsr_ = false;   // OCW3's choice for command-port reads
  int initWordsLeft_ = 0;  // ICW2.. still expected after an ICW1
  int initWord_ = 0;       // the next initialization word: 2, 3 or 4
  bool expectIcw4_ = false;
};

// Master and slave together: the machine's IRQ lines 0-15 and the four ports.
class InterruptControllers : public PortDevice {
 public:
  static constexpr int kCascadeLine = 2;

  InterruptControllers();

  void SetIrqLine(int irq, bool high);
  // Takes the request the CPU serves next and gives its vector; none when nothing may
  // interrupt now.
  std::optional<uint8_t> Acknowledge();
  // False when Acknowledge would certainly find nothing: no request at the master (the slave's
  // reach it on the cascade line).
  bool MayInterrupt() const { return master_.Requested(); }

  Pic8259& master() { return master_; }
  Pic8259& slave() { return slave_; }

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;

 private:
  // The slave's interrupt output drives the master's line 2.
  void UpdateCascade();

  Pic8259 master_;
  Pic8259 slave_;
};

}  // namespace pc
