// The keyboard BIOS (int 16h) over the buffer in the BIOS data area.
#include "platform/bios/keyboard_bios.h"

#include "platform/core/machine_access.h"
#include "platform/devices/bus.h"
#include "platform/core/memory.h"

namespace pc {

namespace {
// Serves int 16h from a ring of key words in emulated memory, where Refill adds at the tail and
// Take removes at the head. Reset must come first, since the other methods trust the offsets it
// stores. Take calls Refill so that keys held in waiting_ follow in order.
constexpr uint32_t kBda = kBiosDataAddress;

// Wraps within the ring at 1Eh-3Dh: 3Ch + 2 = 3Eh becomes 1Eh.
uint16_t Next(uint16_t offset) {
  offset = uint16_t(offset + 2);
  return offset >= kBiosKeyBufferEnd ? kBiosKeyBuffer : offset;
}
}  // namespace

void KeyboardBios::Reset() {
  waiting_.clear();
  SetRawW(kBda + kBiosKeyHead, kBiosKeyBuffer);
  SetRawW(kBda + kBiosKeyTail, kBiosKeyBuffer);
  SetRawW(kBda + kBiosKeyBufferStartPtr, kBiosKeyBuffer);
  SetRawW(kBda + kBiosKeyBufferEndPtr, kBiosKeyBufferEnd);
}

void KeyboardBios::Refill() {
  while (!waiting_.empty()) {
    uint16_t tail = RawW(kBda + kBiosKeyTail);
    // One slot stays unused, because head equal to tail already means empty.
    if (Next(tail) == RawW(kBda + kBiosKeyHead)) return;  // full: 15 keys
    SetRawW(kBda + tail, uint16_t(waiting_.front().ch | (waiting_.front().scan << 8)));
    SetRawW(kBda + kBiosKeyTail, Next(tail));
    waiting_.pop_front();
  }
}

bool KeyboardBios::Empty() const {
  return RawW(kBda + kBiosKeyHead) == RawW(kBda + kBiosKeyTail);
}

uint16_t KeyboardBios::Peek() const {
  return RawW(kBda + RawW(kBda + kBiosKeyHead));
}

// Needs a key in the ring: on an empty one head would step past tail, which reads as full.
uint16_t KeyboardBios::Take() {
  uint16_t head = RawW(kBda + kBiosKeyHead);
  uint16_t key = RawW(kBda + head);
  SetRawW(kBda + kBiosKeyHead, Next(head));
  Refill();
  return key;
}

void KeyboardBiosCall(Regs& regs) {
  switch (regs.ah()) {
    case 0x00:
    case 0x10:
      MachineWaitForKey();
      regs.ax = MachineKeyboard().Take();
      NoteActivity();
      return;
    case 0x01:
    case 0x11:
      // Counts towards the idle threshold, so a program looping on this check ends up waiting for
      // the host.
      NotePoll();
      if (MachineKeyboard().Empty()) {
        regs.flags |= kZeroFlag;
      } else {
        regs.ax = MachineKeyboard().Peek();
        regs.flags &= ~kZeroFlag;
      }
      return;
    case 0x02:
    case 0x12:
      regs.set_al(RawB(kBda + kBiosShiftFlags));  // nothing held down
      return;
    default:
      return;
  }
}

}  // namespace pc
