// The installed machine's inner workings, for the platform's own modules: memory, the port bus,
// the CPU's interrupt state, the clock, idling, input pumping and screen presentation.
#pragma once
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/cpu.h"
#include "platform/core/machine_access.h"
#include "platform/core/memory.h"
#include "platform/devices/bus.h"
#include "platform/dos/dos_file_system.h"
#include "platform/dos/dos_services.h"
#include "platform/core/host.h"
#include "platform/bios/keyboard_bios.h"
#include "platform/machine/machine.h"
#include "platform/machine/on_demand_pages.h"
#include "platform/devices/pic8259.h"
#include "platform/core/port_log.h"
#include "platform/core/program_state.h"
#include "platform/devices/speaker.h"
#include "platform/devices/uart16550.h"
#include "platform/bios/video_bios.h"

namespace pc {

constexpr int64_t kNoDeadline = std::numeric_limits<int64_t>::max();
constexpr int64_t kPumpIntervalMicros = 1000;
// While the program runs, its entry points come some nanoseconds apart: between two
// of them the tick count (a 55 ms step) cannot have changed. The clock is read, and input, the
// screen and the timed devices looked at, at every this many of them (a few microseconds of
// running), at once when something asks for it (idle polling, a request for a pump, a service
// that took time), and always when the program reads the DOS time, when the machine waits or a
// service blocks.
constexpr int kEntriesPerClockRead = 1024;
constexpr int64_t kPresentIntervalMicros = 25000;

using MemoryPages = OnDemandPages<uint8_t, size_t{1} << 20, 4096>;
using PortTable = OnDemandPages<PortDevice*, 65536, 256>;
// The UARTs' registers lie in the PC's first 1024 ports; a direct table of them spares each of
// their accesses the port table's page look-up and the test for the device's kind.
constexpr uint32_t kDirectUartPorts = 0x400;

class Machine {
 public:
  Machine(Host& host, MachineSetup setup);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Attaches the devices and fills the BIOS data area; the machine is installed by then.
  void Start();
  // The line on COM index+1 is a network socket: its name says where the caller is, and the
  // host is told (line_attach.cpp).
  void NoteLineAddress(size_t index);

  // Every entry point begins here: a wait when the program has been polling idly, then the
  // clock, input, the screen and pending interrupts. The common case, nothing due, stays inline
  // and costs a count: an interrupt request that may be taken sets the count to zero
  // (SyncRequests), so it is taken at the entry that follows it.
  void Enter() {
    if (--gEntry.attention < 0) {
      EnterDue();
      Deliver();
    }
  }
  // The full pass of an entry: the idle wait or the clock, then input and the screen.
  void EnterDue();
  // The next entry makes the full pass.
  void DueNow() { gEntry.attention = 0; }
  void NotePoll() { gEntry.NotePoll(); }
  void NoteActivity() { gEntry.NoteActivity(); }
  // Pending interrupts, while the interrupt flag is set; each handler runs with it clear.
  void Deliver() {
    if (gEntry.interruptsEnabled && pics.MayInterrupt()) DeliverPending();
  }
  void DeliverPending();
  // After any change of the interrupt controllers or the flag: a request that may interrupt
  // makes the next entry a full one.
  void SyncRequests() {
    gEntry.requested = pics.MayInterrupt();
    if (gEntry.requested && gEntry.interruptsEnabled) DueNow();
  }
  // The UART the inline port accesses serve (ports.h): the one the program used last, unless
  // the ports are logged. Its hot registers move to the inline code's place.
  void ServeInline(Uart16550* uart);
  // Every port access takes the full entry until a UART is served again.
  void StopServingInline();
  // One wait for the host: until limit, a device deadline, input, or the next moment at which
  // the program could see the clock change. Queued output goes to the host first.
  void WaitStep(int64_t limitMicros);
  // Blocking services: a fixed delay, a time-slice release (until input, an interrupt or the
  // next change the program could see), a wait for a key. Interrupts keep arriving meanwhile.
  void Delay(int64_t micros);
  void ReleaseTimeSlice();
  void WaitForKey();
  // The program's word that, with no input, nothing it shows or acts on changes before the DOS
  // clock reads secondOfDay (within the next twelve hours; a time at or before the current
  // second is one gone by). Taken only right after a keyboard poll found no key and before any
  // news; it lasts until news comes or the next idle wait ends. False when not taken.
  bool SetIdleUntil(int32_t secondOfDay);
  // The program polled the keyboard and found no key: what any news after it is measured by.
  void NoteNoKeyWaiting() {
    quietActivity = gEntry.activity;
    quietDelivered = interruptsDelivered;
    quietSeen = true;
  }
  bool IdleHintHolds() const {
    return idleUntil != kNoDeadline && idleUntil > now && gEntry.activity == hintActivity &&
           interruptsDelivered == hintDelivered;
  }

  void Refresh();  // the clock: tick counter, timer interrupt, timed devices
  void NewTickOrDay();  // the tick counter and the timer interrupt once now left the tick
  void Pump(bool force) {
    if (!force && !pumpRequested && now < lastPump + kPumpIntervalMicros) return;
    PumpAll({}, ~uint32_t{0}, true);
  }
  // Keys and lines; a line whose input wait in waits showed no news is not asked for input.
  // busy: the periodic pump while the program runs, not the one after a wait.
  void PumpAll(const std::vector<HostWait>& waits, uint32_t news, bool busy);
  // The next moment the program could see a change of what it has read of the clock: the next
  // tick when it read the tick count or hooked the timer, the next second when it read the DOS
  // time (or the moment it named with SetIdleUntil, while that holds); kNoDeadline when it read
  // neither.
  int64_t NextObservableChange() const;
  bool TimerHooked() const;
  void PresentIfChanged() {
    if (!screenChanged && CursorState() == presentedCursor) return;
    if (PresentDue()) PresentNow(false);
  }
  // Long enough since the last presentation for a change to be shown at once.
  bool PresentDue() const {
    return lastPresent == std::numeric_limits<int64_t>::min() ||
           now - lastPresent >= kPresentIntervalMicros;
  }
  // A change of the screen or the cursor: shown at the next entry when it is time.
  void ScreenChangeSeen() {
    if (PresentDue()) DueNow();
  }
  // The BIOS's cursor position and shape, as last presented in presentedCursor.
  uint32_t CursorState() const {
    return uint32_t(RawW(kBiosDataAddress + kBiosCursorPos)) |
           (uint32_t(RawW(kBiosDataAddress + kBiosCursorShape)) << 16);
  }
  void PresentNow(bool force);
  ScreenView View();
  int64_t NextTickBoundary() const;

  // Plain memory access without the side effects of the program's Peek and Poke.
  uint8_t RawB(uint32_t address) const { return memory.Get(address & 0xFFFFF); }
  uint16_t RawW(uint32_t address) const {
    address &= 0xFFFFF;
    constexpr uint32_t page = MemoryPages::kPageSize;
    if (address % page != page - 1) {  // both bytes in one page: one look-up
      const uint8_t* bytes = memory.PageOf(address);
      if (bytes == nullptr) return 0;
      bytes += address % page;
      return uint16_t(bytes[0] | (bytes[1] << 8));
    }
    return uint16_t(RawB(address) | (RawB(address + 1) << 8));
  }
  void SetRawB(uint32_t address, uint8_t value) { memory.Set(address & 0xFFFFF, value); }
  void SetRawW(uint32_t address, uint16_t value) {
    address &= 0xFFFFF;
    constexpr uint32_t page = MemoryPages::kPageSize;
    // Both bytes in one page already made, the common case: one look-up.
    uint8_t* bytes = address % page != page - 1 ? memory.PageOf(address) : nullptr;
    if (bytes == nullptr) {
      SetRawWByBytes(address, value);
      return;
    }
    bytes += address % page;
    bytes[0] = uint8_t(value & 0xFF);
    bytes[1] = uint8_t(value >> 8);
  }
  // A word across two pages or into a page not made yet (out of line, for SetRawW's sake).
  [[gnu::noinline]] void SetRawWByBytes(uint32_t address, uint16_t value) {
    SetRawB(address, value & 0xFF);
    SetRawB(address + 1, value >> 8);
  }
  uint32_t VideoBase() const { return uint32_t(videoSegment) << 4; }
  void VideoWritten() {
    screenChanged = true;
    ScreenChangeSeen();
  }

  Host& host;
  MachineSetup setup;
  std::string nodeCaller;  // the caller the node driver last heard of, for the sysop's log
  DosFileSystem dos;
  MemoryPages memory;
  uint16_t videoSegment;

  PortTable ports;
  std::array<Uart16550*, kDirectUartPorts> uartPorts{};  // the UART at a port below 0x400
  Uart16550* UartAt(uint16_t port) const {
    return port < kDirectUartPorts ? uartPorts[port] : nullptr;
  }
  bool portLogging = false;
  Uart16550* inlineUart = nullptr;  // the UART whose hot registers are in gEntry
  std::vector<HostWait> hostWaits;  // WaitStep's list for the host
  std::vector<PortAccess> portLog;
  bool callLogging = false;
  std::vector<ServiceCall> callLog;

  std::array<InterruptHandler, 256> vectors{};
  std::vector<InterruptHandler> vectorTokens;  // handlers as int 21h AH=35h hands them out
  uint64_t interruptsDelivered = 0;

  InterruptControllers pics;
  UartBank uarts;
  Speaker speaker;
  VideoAdapterPorts video;
  KeyboardBios keyboard;
  std::vector<TimedDevice*> timedDevices;

  // The machine's clock: local time of day in microseconds since 1970-01-01 00:00, set once
  // from the host's wall clock at start and from then on counted on the host's monotonic
  // clock, so that a step of the host's clock (NTP, daylight saving) never moves it.
  int64_t clockOffset = 0;  // machine time minus host monotonic time
  int64_t MachineTime(int64_t hostMicros) const;  // kNoDeadline stays kNoDeadline
  int64_t HostTime(int64_t machineMicros) const;
  int64_t now = 0;
  int64_t day = 0;
  uint32_t ticks = 0;
  bool clockStarted = false;
  // The machine times at which the current tick began and ends (the next tick or midnight).
  int64_t tickFrom = 0, tickUntil = 0;
  // The entry count, the interrupt flag, the idle bookkeeping and what the program has seen
  // of the clock are in gEntry (core/entry_state.h); the inline UART is in gInlineUart
  // (devices/uart_hot_registers.h).
  int64_t lastPump = std::numeric_limits<int64_t>::min();
  bool pumpRequested = true;
  // The idle word of SetIdleUntil: the machine time it names (kNoDeadline: none), and the news
  // counts it was given on, those of the last keyboard poll that found no key.
  int64_t idleUntil = kNoDeadline;
  uint64_t hintActivity = 0, hintDelivered = 0;
  uint64_t quietActivity = 0, quietDelivered = 0;
  bool quietSeen = false;

  bool screenChanged = true;
  uint32_t presentedCursor = 0;
  bool presentedUnforced = false;
  int64_t lastPresent = std::numeric_limits<int64_t>::min();
};

// The installed machine, or nullptr; TheMachine throws std::logic_error when none is installed.
extern Machine* gInstalledMachine;
[[noreturn]] void NoMachineInstalled();
inline Machine& TheMachine() {
  if (gInstalledMachine == nullptr) NoMachineInstalled();
  return *gInstalledMachine;
}

// Thrown when the machine itself stops the program, because its wiring cannot serve what the
// program does: RunProgram ends with the code and runs no exit handler (they would use the same
// wiring).
struct MachineStop {
  int code;
};

// The services behind Intr besides the BIOS's (bios/) and DOS's (dos/dos_services.h).
void SystemServicesCall(Regs& regs);  // int 15h
void MultiplexCall(Regs& regs);       // int 2Fh
void SerialServicesCall(Regs& regs);  // int 14h: the line attach service

// The preset of a TOLLBELL_MULTITASKER name; none for an unknown name.
std::optional<MultitaskerHost> FindMultitaskerPreset(const std::string& name);

}  // namespace pc
