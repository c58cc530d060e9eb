// The BIOS keyboard buffer: a ring of 16 (character, scan code) words in the BIOS data area
// (0040:001E-003D, head at 0040:001A, tail at 0040:001C) that holds at most 15 keys. Keys typed
// while it is full wait in the machine and move in as the program takes keys.
#pragma once
#include <cstdint>
#include <deque>

#include "platform/core/cpu.h"
#include "platform/core/host.h"

namespace pc {

class KeyboardBios {
 public:
  void Reset();  // empty buffer, pointers in the BIOS data area
  std::deque<KeyPair>& Waiting() { return waiting_; }
  void Refill();  // moves waiting keys into the buffer while it has room
  bool Empty() const;
  uint16_t Peek() const;  // scan code in the high byte, character in the low byte
  uint16_t Take();

 private:
  std::deque<KeyPair> waiting_;
};

// The installed machine's keyboard buffer, and the service routine behind int 16h.
KeyboardBios& MachineKeyboard();
void KeyboardBiosCall(Regs& regs);

}  // namespace pc
