// What the installed machine keeps at hand for the program's most frequent entry points: the
// count of entries before its next full pass, the interrupt flag, the idle bookkeeping and the
// BIOS data area. The port bus (devices/ports.h, with the UART it serves inline beside it in
// devices/uart_hot_registers.h), the interrupt flag (cpu.h) and the tick read (memory.h) serve
// their common case inline from here and leave everything else to the machine; the machine
// keeps it true (machine/). Nothing here is for the program to read or write itself.
#pragma once
#include <cstdint>

namespace pc {

// What the program has looked at of the clock since the machine last waited: the moments at
// which it could see a change, and so the latest an idle wait may last.
enum ClockSeen : uint8_t { kSawTicks = 1, kSawSeconds = 2 };

// Consecutive polls with nothing changing before the machine waits for the host.
constexpr int kIdlePollThreshold = 32;

struct EntryState {
  // Entries left before the machine's full pass (the clock, input, the screen, the idle wait,
  // pending interrupts): the entry that takes it below zero makes it. Whatever needs that pass
  // sooner sets it to zero, an interrupt request that may be taken at once included, so the
  // common entry is one decrement and a branch.
  int attention = 0;
  bool interruptsEnabled = true;
  // The interrupt controllers hold a request that is not masked (it may still wait for one in
  // service to end).
  bool requested = false;
  uint8_t clockSeen = 0;  // ClockSeen bits
  // Polls of a status that did not change still allowed before the machine waits for the host;
  // below zero it waits at its next full pass.
  int pollsLeft = kIdlePollThreshold;
  uint64_t activity = 0;  // counts news of any kind
  // The memory page holding the BIOS data area, for the inline tick read; nullptr for none.
  const uint8_t* lowMemory = nullptr;

  // A poll of a status that did not change, and news of any kind (see devices/bus.h).
  void NotePoll() {
    if (--pollsLeft < 0) [[unlikely]]
      attention = 0;
  }
  void NoteActivity() {
    pollsLeft = kIdlePollThreshold;
    ++activity;
  }
};

extern EntryState gEntry;

// The machine's own entry points behind the inline ones, for everything but their common case
// (cold: the inline code is laid out for that case).
namespace entry {
[[gnu::cold]] uint8_t PortIn(uint16_t port);
[[gnu::cold]] void PortOut(uint16_t port, uint8_t value);
// After a byte went to the wire inline: the interrupts its backend's news raised, if any.
[[gnu::cold]] void AfterSend();
[[gnu::cold]] uint16_t PeekW(uint16_t segment, uint16_t offset);
[[gnu::cold]] void EnableInterrupts();
}  // namespace entry

}  // namespace pc
