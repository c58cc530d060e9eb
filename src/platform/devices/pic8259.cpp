#include "platform/devices/pic8259.h"

namespace pc {

Pic8259::Pic8259(uint8_t vectorBase, uint8_t initialMask)
    : vectorBase_(vectorBase), imr_(initialMask) {}

void Pic8259::SetLine(int line, bool high) {
  uint8_t bit = uint8_t(1u << line);
  // A line held high latches only once: it must go low before it can request again. Going low
  // leaves a latched request standing.
  if (high && !(levels_ & bit)) irr_ |= bit;
  levels_ = high ? (levels_ | bit) : (levels_ & ~bit);
  NoteRequests();
}

int Pic8259::PendingLine() const {
  for (int line = 0; line < 8; ++line) {
    uint8_t bit = uint8_t(1u << line);
    if (isr_ & bit) return -1;  // fully nested: nothing of equal or lower priority gets through
    if (irr_ & bit & ~imr_) return line;
  }
  return -1;
}

uint8_t Pic8259::Acknowledge(int line) {
  uint8_t bit = uint8_t(1u << line);
  irr_ &= ~bit;
  isr_ |= bit;
  NoteRequests();
  return uint8_t(vectorBase_ + line);
}

uint8_t Pic8259::Read(int offset) const {
  if (offset == 1) return imr_;
  return readIsr_ ? isr_ : irr_;
}

void Pic8259::Write(int offset, uint8_t value) {
  WriteRegister(offset, value);
  NoteRequests();
}

void Pic8259::WriteRegister(int offset, uint8_t value) {
  if (offset == 0) {
    if (value & 0x10) {  // ICW1: start of an initialization sequence
      imr_ = 0;
      isr_ = 0;
      readIsr_ = false;
      expectIcw4_ = value & 0x01;
      initWord_ = 2;
      // 0x11 asks for three words (ICW2, ICW3, ICW4); 0x13 leaves out ICW3 and asks for two.
      initWordsLeft_ = 1 + ((value & 0x02) ? 0 : 1) + (expectIcw4_ ? 1 : 0);
      return;
    }
    if (value & 0x08) {  // OCW3
      if (value & 0x02) readIsr_ = value & 0x01;
      return;
    }
    if (value & 0x20) {  // OCW2 with end of interrupt (rotation is not modelled)
      if (value & 0x40) {
        isr_ &= ~(1u << (value & 0x07));
      } else {
        // Without a named line, the lowest-numbered one in service ends: with 1 and 5 in service,
        // 1 goes first.
        for (int line = 0; line < 8; ++line) {
          if (isr_ & (1u << line)) {
            isr_ &= ~(1u << line);
            break;
          }
        }
      }
    }
    return;
  }
  if (initWordsLeft_ > 0) {
    if (initWord_ == 2) vectorBase_ = value & 0xF8;
    // ICW3 (cascade wiring) and ICW4 (8086 mode, auto EOI) keep the PC's fixed wiring.
    --initWordsLeft_;
    initWord_ = (initWord_ == 2 && initWordsLeft_ == 1 && expectIcw4_) ? 4 : initWord_ + 1;
    return;
  }
  imr_ = value;
}

InterruptControllers::InterruptControllers()
    : master_(0x08, 0xB8),  // as the BIOS leaves it: timer, keyboard, cascade and IRQ 6 open
      slave_(0x70, 0xFF) {}

void InterruptControllers::SetIrqLine(int irq, bool high) {
  if (irq < 0 || irq > 15) return;
  if (irq < 8) {
    if (irq != kCascadeLine) master_.SetLine(irq, high);
  } else {
    slave_.SetLine(irq - 8, high);
    UpdateCascade();
  }
}

std::optional<uint8_t> InterruptControllers::Acknowledge() {
  for (;;) {
    int line = master_.PendingLine();
    if (line < 0) return std::nullopt;
    if (line != kCascadeLine) return master_.Acknowledge(line);
    int slaveLine = slave_.PendingLine();
    if (slaveLine < 0) {  // the slave's request went away before it was taken
      // Lowering the cascade line does not withdraw the master's latched request; dropping it lets
      // the loop go on to the master's lower-priority lines.
      master_.Drop(kCascadeLine);
      continue;
    }
    master_.Acknowledge(kCascadeLine);
    uint8_t vector = slave_.Acknowledge(slaveLine);
    // The line just taken blocks itself and those below it, so the cascade goes low here and a
    // later slave request makes a new edge.
    UpdateCascade();
    return vector;
  }
}

void InterruptControllers::UpdateCascade() {
  master_.SetLine(kCascadeLine, slave_.PendingLine() >= 0);
}

uint8_t InterruptControllers::In(uint16_t port) {
  return ((port & 0x80) ? slave_ : master_).Read(port & 1);
}

void InterruptControllers::Out(uint16_t port, uint8_t value) {
  ((port & 0x80) ? slave_ : master_).Write(port & 1, value);
  UpdateCascade();
}

}  // namespace pc
