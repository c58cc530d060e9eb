// The keyboard BIOS (int 16h) over the buffer in the BIOS data area.
#include "platform/bios/keyboard_bios.h"

#include "platform/machine/machine_internal.h"
#include "platform/core/memory.h"

namespace pc {

namespace {
constexpr uint32_t kBda = uint32_t(kBiosSegment) << 4;
constexpr uint16_t kHead = 0x1A, kTail = 0x1C, kBufferStart = 0x1E, kBufferEnd = 0x3E;
constexpr uint16_t kStartPointer = 0x80, kEndPointer = 0x82;

uint16_t Next(uint16_t offset) {
  offset = uint16_t(offset + 2);
  return offset >= kBufferEnd ? kBufferStart : offset;
}
}  // namespace

void KeyboardBios::Reset() {
  Machine& m = TheMachine();
  waiting_.clear();
  m.SetRawW(kBda + kHead, kBufferStart);
  m.SetRawW(kBda + kTail, kBufferStart);
  m.SetRawW(kBda + kStartPointer, kBufferStart);
  m.SetRawW(kBda + kEndPointer, kBufferEnd);
}

void KeyboardBios::Refill() {
  Machine& m = TheMachine();
  while (!waiting_.empty()) {
    uint16_t tail = m.RawW(kBda + kTail);
    if (Next(tail) == m.RawW(kBda + kHead)) return;  // full: 15 keys
    m.SetRawW(kBda + tail, uint16_t(waiting_.front().ch | (waiting_.front().scan << 8)));
    m.SetRawW(kBda + kTail, Next(tail));
    waiting_.pop_front();
  }
}

bool KeyboardBios::Empty() const {
  const Machine& m = TheMachine();
  return m.RawW(kBda + kHead) == m.RawW(kBda + kTail);
}

uint16_t KeyboardBios::Peek() const {
  const Machine& m = TheMachine();
  return m.RawW(kBda + m.RawW(kBda + kHead));
}

uint16_t KeyboardBios::Take() {
  Machine& m = TheMachine();
  uint16_t head = m.RawW(kBda + kHead);
  uint16_t key = m.RawW(kBda + head);
  m.SetRawW(kBda + kHead, Next(head));
  Refill();
  return key;
}

void KeyboardBiosCall(Regs& regs) {
  Machine& m = TheMachine();
  switch (regs.ah()) {
    case 0x00:
    case 0x10:
      m.WaitForKey();
      regs.ax = m.keyboard.Take();
      NoteActivity();
      return;
    case 0x01:
    case 0x11:
      NotePoll();
      if (m.keyboard.Empty()) {
        regs.flags |= kZeroFlag;
      } else {
        regs.ax = m.keyboard.Peek();
        regs.flags &= ~kZeroFlag;
      }
      return;
    case 0x02:
    case 0x12:
      regs.set_al(m.RawB(kBda + 0x17));  // shift flags: nothing held down
      return;
    default:
      return;
  }
}

}  // namespace pc
