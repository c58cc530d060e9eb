// The emulated PC's core: one machine per process with its memory, port bus, interrupt flag and
// vector table, clock, idle waiting, input pumping and screen presentation.
#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/core/clock_math.h"
#include "platform/machine/machine_internal.h"
#include "platform/core/memory.h"
#include "platform/devices/ports.h"
#include "platform/devices/uart_registers.h"

namespace pc {

namespace {

std::unique_ptr<Machine> gMachine;

std::array<LineBackend*, 4> Backends(const MachineSetup& setup) {
  std::array<LineBackend*, 4> backends{};
  for (size_t i = 0; i < 4; ++i) backends[i] = setup.lines[i].get();
  return backends;
}

uint32_t Linear(uint16_t segment, uint16_t offset) {
  return ((uint32_t(segment) << 4) + offset) & 0xFFFFF;
}

constexpr uint32_t kTickAddress = kBiosDataAddress + kBiosTickCount;

bool IsTickAddress(uint32_t address) {
  return address >= kTickAddress && address < kTickAddress + 4;
}

// What a vector holds until the program installs its own handler: the end of interrupt that
// the controller concerned needs, so that a vector put back behaves.
void EndMasterInterrupt() {
  PortOut(kPic1Command, kPicEndOfInterrupt);
}
void IgnoreInterrupt() {}
// The BIOS's timer handler: the tick count follows the clock by itself; what is left is the
// user timer hook (int 1Ch), then the end of interrupt.
void BiosTimerInterrupt() {
  Machine& m = TheMachine();
  if (m.vectors[0x1C] != IgnoreInterrupt) m.vectors[0x1C]();
  PortOut(kPic1Command, kPicEndOfInterrupt);
}
void EndSlaveInterrupt() {
  PortOut(kPic2Command, kPicEndOfInterrupt);
  PortOut(kPic1Command, kPicEndOfInterrupt);
}

InterruptHandler DefaultHandler(int vector) {
  if (vector == 0x08) return BiosTimerInterrupt;
  if (vector >= 0x08 && vector <= 0x0F) return EndMasterInterrupt;
  if (vector >= 0x70 && vector <= 0x77) return EndSlaveInterrupt;
  return IgnoreInterrupt;
}

}  // namespace

Machine* gInstalledMachine = nullptr;
EntryState gEntry;

void NoMachineInstalled() {
  throw std::logic_error("the emulated PC is not installed");
}

Machine::Machine(Host& h, MachineSetup s)
    : host(h),
      setup(std::move(s)),
      dos(setup.drives, setup.currentDrive, setup.privateFolder),
      videoSegment(setup.monochrome ? kMonoTextSegment : kColorTextSegment),
      uarts(Backends(setup)) {
  for (int v = 0; v < 256; ++v) vectors[v] = DefaultHandler(v);
}

Machine::~Machine() = default;

void Machine::Start() {
  for (size_t i = 0; i < setup.lines.size(); ++i) NoteLineAddress(i);
  constexpr uint32_t bda = kBiosDataAddress;
  const bool mono = setup.monochrome;
  // Serial port addresses, equipment (four serial ports, 80x25 colour or monochrome start
  // mode), 640 KiB of memory.
  for (uint32_t i = 0; i < 4; ++i) SetRawW(bda + kBiosComPorts + 2 * i, uart::kComBase[i]);
  SetRawW(bda + kBiosEquipment, uint16_t(0x0800 | (mono ? 0x30 : 0x20)));
  SetRawW(bda + kBiosMemoryKb, 640);
  keyboard.Reset();
  // Video: text mode 3 (7), 80 columns, 4 KiB pages, cursor at the top left, shape 6-7.
  SetRawB(bda + kBiosVideoMode, mono ? 7 : 3);
  SetRawW(bda + kBiosVideoColumns, 80);
  SetRawW(bda + kBiosVideoPageBytes, 0x1000);
  SetRawW(bda + kBiosVideoPageStart, 0);
  SetRawB(bda + kBiosCursorShape, 7);      // end line
  SetRawB(bda + kBiosCursorShape + 1, 6);  // start line
  SetRawB(bda + kBiosActivePage, 0);
  SetRawW(bda + kBiosCrtcPort, mono ? 0x3B4 : 0x3D4);
  SetRawB(bda + kBiosModeControl, 0x29);
  SetRawB(bda + kBiosPalette, 0x30);
  SetRawB(bda + kBiosLastRow, 24);
  // Video memory blank in light grey, a page of the machine's memory at a time.
  const uint32_t videoBytes = mono ? 0x1000 : 0x4000;
  for (uint32_t done = 0; done < videoBytes; done += uint32_t(MemoryPages::kPageSize)) {
    uint8_t* cells = memory.Block(VideoBase() + done);
    for (size_t i = 0; i < MemoryPages::kPageSize; i += 2) {
      cells[i] = 0x20;
      cells[i + 1] = 0x07;
    }
  }

  AttachPorts(kPic1Command, 2, &pics);
  AttachPorts(kPic2Command, 2, &pics);
  AttachPorts(0x40, 4, &speaker);
  AttachPorts(kSpeakerGate, 1, &speaker);
  AttachPorts(kCgaModeControl, 1, &video);
  AttachPorts(kCgaStatus, 1, &video);
  AttachPorts(0x3B8, 1, &video);
  AttachPorts(0x3BA, 1, &video);
  uarts.Install();
  // The time of day is read once, as a PC's BIOS reads the real-time clock at boot.
  clockOffset = host.LocalTimeMicros() - host.NowMicros();
  gEntry.lowMemory = memory.Block(0);
  Refresh();
  DueNow();  // the first entry shows the first screen
}

void Machine::DeliverPending() {
  while (gEntry.interruptsEnabled && pics.MayInterrupt()) {
    std::optional<uint8_t> vector = pics.Acknowledge();
    if (!vector) break;
    ++interruptsDelivered;
    gEntry.interruptsEnabled = false;
    struct Iret {  // the flags come back on the way out, also when the handler ends the program
      Machine& m;
      ~Iret() {
        gEntry.interruptsEnabled = true;
        m.SyncRequests();
      }
    } iret{*this};
    vectors[*vector]();
  }
  gEntry.requested = pics.MayInterrupt();
}

void Machine::ServeInline(Uart16550* uart) {
  if (uart == nullptr || portLogging) return;
  if (uart != inlineUart) {
    if (inlineUart != nullptr) inlineUart->MoveHotRegisters(nullptr);
    uart->MoveHotRegisters(&gInlineUart.registers);
    inlineUart = uart;
  }
  const uint32_t base = uart->Base();
  gInlineUart.ports = InlinePorts{base + uart::kData, base + uart::kLineStatus,
                                  base + uart::kModemStatus, base + uart::kModemControl};
}

void Machine::StopServingInline() { gInlineUart.ports = InlinePorts{}; }

int64_t Machine::MachineTime(int64_t hostMicros) const {
  if (hostMicros == kNoDeadline) return kNoDeadline;
  return hostMicros + clockOffset;
}

int64_t Machine::HostTime(int64_t machineMicros) const {
  if (machineMicros == kNoDeadline) return kNoDeadline;
  return machineMicros - clockOffset;
}

void Machine::EnterDue() {
  if (gEntry.pollsLeft < 0) {
    WaitStep(kNoDeadline);
    idleUntil = kNoDeadline;
  } else {
    Refresh();
    Pump(false);
  }
  PresentIfChanged();
}

void Machine::Refresh() {
  gEntry.attention = kEntriesPerClockRead - 1;
  now = MachineTime(host.NowMicros());
  if (!clockStarted || now < tickFrom || now >= tickUntil) NewTickOrDay();
  for (TimedDevice* device : timedDevices) device->ClockAdvanced(now);
}

void Machine::NewTickOrDay() {
  int64_t today = FloorDiv(now, kMicrosPerDay);
  uint32_t t = TicksAt(now - today * kMicrosPerDay);
  if (!clockStarted || t != ticks || today != day) {
    constexpr uint32_t bda = kBiosDataAddress;
    if (clockStarted && today != day) SetRawB(bda + kBiosMidnightFlag, 1);
    SetRawW(bda + kBiosTickCount, uint16_t(t & 0xFFFF));
    SetRawW(bda + kBiosTickCount + 2, uint16_t(t >> 16));
    bool first = !clockStarted;
    clockStarted = true;
    ticks = t;
    day = today;
    if (!first) {  // the timer's interrupt for the new tick
      pics.SetIrqLine(0, true);
      pics.SetIrqLine(0, false);
      SyncRequests();
    }
  }
  tickFrom = day * kMicrosPerDay + TickStartMicros(int64_t(ticks));
  tickUntil = NextTickBoundary();
}

int64_t Machine::NextTickBoundary() const {
  int64_t midnight = (day + 1) * kMicrosPerDay;
  return std::min(day * kMicrosPerDay + TickStartMicros(int64_t(ticks) + 1), midnight);
}

bool Machine::TimerHooked() const {
  return vectors[0x08] != DefaultHandler(0x08) || vectors[0x1C] != DefaultHandler(0x1C);
}

int64_t Machine::NextObservableChange() const {
  int64_t at = kNoDeadline;
  if ((gEntry.clockSeen & kSawTicks) || TimerHooked()) at = NextTickBoundary();
  if (gEntry.clockSeen & kSawSeconds) {
    int64_t nextSecond = (FloorDiv(now, kMicrosPerSecond) + 1) * kMicrosPerSecond;
    at = std::min(at, IdleHintHolds() ? idleUntil : nextSecond);
  }
  return at;
}

bool Machine::SetIdleUntil(int32_t secondOfDay) {
  constexpr int64_t kSecondsPerDay = kMicrosPerDay / kMicrosPerSecond;
  constexpr int64_t kFurthest = kSecondsPerDay / 2;
  idleUntil = kNoDeadline;
  if (!quietSeen || gEntry.activity != quietActivity || interruptsDelivered != quietDelivered ||
      !keyboard.Empty() || secondOfDay < 0 || secondOfDay >= kSecondsPerDay) {
    return false;
  }
  Refresh();
  int64_t second = FloorDiv(now, kMicrosPerSecond);
  int64_t ofDay = second - day * kSecondsPerDay;
  int64_t ahead = ((secondOfDay - ofDay) % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay;
  if (ahead == 0 || ahead > kFurthest) return false;
  idleUntil = (second + ahead) * kMicrosPerSecond;
  hintActivity = quietActivity;
  hintDelivered = quietDelivered;
  return true;
}

void Machine::PumpAll(const std::vector<HostWait>& waits, uint32_t news, bool busy) {
  lastPump = now;
  pumpRequested = false;
  size_t before = keyboard.Waiting().size();
  host.TakeKeys(keyboard.Waiting());
  if (keyboard.Waiting().size() != before) NoteActivity();
  keyboard.Refill();
  size_t w = 0;  // the line's input wait (its output wait follows)
  for (auto& line : setup.lines) {
    if (!line) continue;
    bool quiet = w < waits.size() && waits[w].fd >= 0 && ((news >> w) & 1) == 0;
    w += 2;
    if (quiet) {
      line->PumpWithoutNews();
    } else if (busy) {
      line->PumpWhileBusy();
    } else {
      line->Pump();
    }
  }
}

void Machine::WaitStep(int64_t limitMicros) {
  int64_t deadline = std::min(limitMicros, NextObservableChange());
  for (TimedDevice* device : timedDevices)
    deadline = std::min(deadline, device->NextDeadlineMicros());
  // Per line: the wait for its input, then the one for room for its output (kept from wait to
  // wait, so that an idle wait allocates nothing).
  std::vector<HostWait>& waits = hostWaits;
  waits.clear();
  for (auto& line : setup.lines) {
    if (!line) continue;
    line->SendQueued();
    deadline = std::min(deadline, MachineTime(line->NextEventMicros()));
    if (line->SensesLinesByPolling()) deadline = std::min(deadline, NextTickBoundary());
    waits.push_back(HostWait{line->WaitDescriptor(), false});
    waits.push_back(HostWait{line->WriteWaitDescriptor(), true});
  }
  if (screenChanged || presentedUnforced || CursorState() != presentedCursor) PresentNow(true);
  uint32_t news = ~uint32_t{0};
  if (deadline > now) news = host.WaitForEvents(HostTime(deadline), waits);
  Refresh();
  gEntry.clockSeen = 0;
  PumpAll(waits, news, false);
  gEntry.pollsLeft = kIdlePollThreshold;
}

void Machine::Delay(int64_t micros) {
  int64_t end = now + micros;
  while (now < end) {
    WaitStep(end);
    Deliver();
  }
}

void Machine::ReleaseTimeSlice() {
  // The host keeps the program asleep until something it could notice happens: input (which
  // comes as an interrupt or a key), any other interrupt, or a change of the clock it reads.
  int64_t until = NextObservableChange();
  uint64_t activityBefore = gEntry.activity;
  uint64_t deliveredBefore = interruptsDelivered;
  do {
    WaitStep(until);
    Deliver();
  } while (now < until && gEntry.activity == activityBefore &&
           interruptsDelivered == deliveredBefore);
  idleUntil = kNoDeadline;
}

void Machine::WaitForKey() {
  while (keyboard.Empty()) {
    WaitStep(kNoDeadline);
    Deliver();
  }
}

void Machine::PresentNow(bool force) {
  host.Present(View(), force);
  lastPresent = now;
  screenChanged = false;
  presentedCursor = CursorState();
  presentedUnforced = !force;
}

ScreenView Machine::View() {
  constexpr uint32_t bda = kBiosDataAddress;
  static_assert(4000 <= MemoryPages::kPageSize, "the text screen lies in one page");
  ScreenView view;
  view.cells = memory.Block(VideoBase());
  view.cursorColumn = RawB(bda + kBiosCursorPos);
  view.cursorRow = RawB(bda + kBiosCursorPos + 1);
  view.cursorEnd = RawB(bda + kBiosCursorShape);
  view.cursorStart = RawB(bda + kBiosCursorShape + 1);
  return view;
}

// machine.h

Machine& InstallMachine(Host& host, MachineSetup setup) {
  if (gMachine) throw std::logic_error("an emulated PC is already installed");
  gEntry = EntryState{};
  gMachine = std::make_unique<Machine>(host, std::move(setup));
  gInstalledMachine = gMachine.get();
  ResetProgramState();
  try {
    gMachine->Start();
  } catch (...) {
    gInstalledMachine = nullptr;
    gEntry = EntryState{};
    gMachine.reset();
    throw;
  }
  return *gMachine;
}

void RemoveMachine() {
  if (!gMachine) return;
  Machine& m = *gMachine;
  m.speaker.Override(0);
  m.PresentNow(true);
  m.host.Shutdown(m.View());
  gInstalledMachine = nullptr;
  gEntry = EntryState{};
  gMachine.reset();
}

bool MachineInstalled() {
  return gMachine != nullptr;
}

// machine_access.h

Host& MachineHost() {
  return TheMachine().host;
}
const MachineSetup& MachineSetupInfo() {
  return TheMachine().setup;
}
DosFileSystem& MachineDos() {
  return TheMachine().dos;
}

void MachineSysopLog(const std::string& text, SysopEvent::Kind kind) {
  Machine& m = TheMachine();
  m.host.SysopLog(SysopEvent{m.setup.nodeName, m.nodeCaller, text, kind});
}

uint8_t RawB(uint32_t address) { return TheMachine().RawB(address); }
uint16_t RawW(uint32_t address) { return TheMachine().RawW(address); }
void SetRawB(uint32_t address, uint8_t value) { TheMachine().SetRawB(address, value); }
void SetRawW(uint32_t address, uint16_t value) { TheMachine().SetRawW(address, value); }

uint32_t VideoBase() { return TheMachine().VideoBase(); }
void VideoWritten() { TheMachine().VideoWritten(); }

void RefreshClock() { TheMachine().Refresh(); }
int64_t ClockMicros() { return TheMachine().now; }
int64_t ClockDay() { return TheMachine().day; }
void NoteSecondsRead() {
  (void)TheMachine();
  gEntry.clockSeen |= kSawSeconds;
}

void MachineDelay(int64_t micros) { TheMachine().Delay(micros); }
void MachineWaitForKey() { TheMachine().WaitForKey(); }

uint16_t VectorToken(InterruptHandler handler) {
  std::vector<InterruptHandler>& tokens = TheMachine().vectorTokens;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] == handler) return uint16_t(i + 1);
  }
  tokens.push_back(handler);
  return uint16_t(tokens.size());
}

bool VectorOfToken(uint16_t token, InterruptHandler& handler) {
  const std::vector<InterruptHandler>& tokens = TheMachine().vectorTokens;
  if (token < 1 || token > tokens.size()) return false;
  handler = tokens[token - 1];
  return true;
}

KeyboardBios& MachineKeyboard() { return TheMachine().keyboard; }
Speaker& MachineSpeaker() { return TheMachine().speaker; }

// bus.h

void AttachPorts(uint16_t first, uint16_t count, PortDevice* device) {
  Machine& m = TheMachine();
  m.StopServingInline();  // served inline again once used again
  for (uint32_t port = first; port < uint32_t(first) + count && port < 65536; ++port) {
    m.ports.Set(port, device);
    if (port < kDirectUartPorts) {
      m.uartPorts[port] = device != nullptr && device->IsUart() ? static_cast<Uart16550*>(device)
                                                                : nullptr;
    }
  }
}

void SetIrqLine(int irq, bool high) {
  Machine& m = TheMachine();
  m.pics.SetIrqLine(irq, high);
  m.SyncRequests();
}

int64_t MachineNowMicros() {
  Machine& m = TheMachine();
  return m.MachineTime(m.host.NowMicros());
}

void NotePoll() {
  TheMachine().NotePoll();
}

void NoteActivity() {
  TheMachine().NoteActivity();
}

void RequestPump() {
  Machine& m = TheMachine();
  m.pumpRequested = true;
  m.DueNow();
}

void StopForPortWithoutLine(int number, uint32_t bitsPerSecond) {
  std::string port = "COM" + std::to_string(number);
  std::string what = "the program opened " + port + " at " + std::to_string(bitsPerSecond) +
                     " bit/s, but " + LineSettingName(number) +
                     " is not set, so nothing is attached to " + port;
  std::string notice = "tollbell: " + what + "\n";
  Machine& m = TheMachine();
  m.host.StandardError(notice.data(), int(notice.size()));
  MachineSysopLog("machine stop: " + what, SysopEvent::Kind::Problem);
  MachineSysopLog("end: machine stop, exit code " + std::to_string(kExitMachineSetup),
                  SysopEvent::Kind::Event);
  throw MachineStop{kExitMachineSetup};
}

void AttachTimedDevice(TimedDevice* device) {
  TheMachine().timedDevices.push_back(device);
}

// port_log.h

void PresentScreenNow() {
  if (MachineInstalled()) TheMachine().PresentNow(true);
}

void ClockMovedOn() {
  if (MachineInstalled()) TheMachine().DueNow();
}

void SendLineOutput() {
  if (!MachineInstalled()) return;
  for (auto& line : TheMachine().setup.lines) {
    if (line) line->SendQueued();
  }
}

void SetCallLogging(bool on) { TheMachine().callLogging = on; }
const std::vector<ServiceCall>& CallLog() { return TheMachine().callLog; }
void ClearCallLog() { TheMachine().callLog.clear(); }

void SetPortLogging(bool on) {
  TheMachine().portLogging = on;
  if (on) TheMachine().StopServingInline();  // every access goes through the log
}
const std::vector<PortAccess>& PortLog() {
  return TheMachine().portLog;
}
void ClearPortLog() {
  TheMachine().portLog.clear();
}

// ports.h

// The log of the tests stays out of the way of the port accesses themselves.
[[gnu::noinline, gnu::cold]] static void LogPortAccess(Machine& m, bool out, uint16_t port,
                                                       uint8_t value) {
  m.portLog.push_back({out, port, value});
}

// A device other than a UART, through its virtual In and Out; 0xFF where none answers.
[[gnu::noinline]] static uint8_t OtherDeviceIn(Machine& m, uint16_t port) {
  PortDevice* device = m.ports.Get(port);
  return device != nullptr ? device->In(port) : 0xFF;
}

// A write to another device may change the interrupt controllers (a mask, an end of interrupt).
[[gnu::noinline]] static void OtherDeviceOut(Machine& m, uint16_t port, uint8_t value) {
  if (PortDevice* device = m.ports.Get(port)) device->Out(port, value);
  m.SyncRequests();
}

uint8_t entry::PortIn(uint16_t port) {
  Machine& m = TheMachine();
  m.Enter();
  Uart16550* uart = m.UartAt(port);
  uint8_t value = uart != nullptr ? uart->Uart16550::In(port) : OtherDeviceIn(m, port);
  if (m.portLogging) [[unlikely]]
    LogPortAccess(m, false, port, value);
  m.ServeInline(uart);
  m.Deliver();
  return value;
}

void entry::PortOut(uint16_t port, uint8_t value) {
  Machine& m = TheMachine();
  m.Enter();
  if (m.portLogging) [[unlikely]]
    LogPortAccess(m, true, port, value);
  m.NoteActivity();
  if (Uart16550* uart = m.UartAt(port)) {
    uart->Uart16550::Out(port, value);
    m.ServeInline(uart);
  } else {
    OtherDeviceOut(m, port, value);
  }
  m.Deliver();
}

void entry::AfterSend() { TheMachine().Deliver(); }

// memory.h

uint8_t PeekB(uint16_t segment, uint16_t offset) {
  Machine& m = TheMachine();
  uint32_t address = Linear(segment, offset);
  if (IsTickAddress(address)) {  // a tick read is a poll of the clock
    m.Enter();
    m.NotePoll();
    gEntry.clockSeen |= kSawTicks;
  }
  return m.RawB(address);
}

uint16_t entry::PeekW(uint16_t segment, uint16_t offset) {
  Machine& m = TheMachine();
  uint32_t address = Linear(segment, offset);
  if (IsTickAddress(address) || IsTickAddress((address + 1) & 0xFFFFF)) {
    m.Enter();
    m.NotePoll();
    gEntry.clockSeen |= kSawTicks;
  }
  return m.RawW(address);
}

namespace {

bool InVideo(const Machine& m, uint32_t address) {
  return address - m.VideoBase() < 4000;  // unsigned: below the base wraps far above
}

void ScreenWritten(Machine& m) {
  m.VideoWritten();
  m.NoteActivity();
}

// Where bytes [address, address + size) lie in memory when they lie in one page already made
// (and do not wrap the megabyte), for a store of many bytes at once; nullptr otherwise.
uint8_t* OnePage(Machine& m, uint32_t address, uint32_t size) {
  constexpr uint32_t page = MemoryPages::kPageSize;
  if (size == 0 || address / page != (address + size - 1) / page) return nullptr;
  uint8_t* bytes = m.memory.PageOf(address);
  return bytes == nullptr ? nullptr : bytes + address % page;
}

}  // namespace

void PokeB(uint16_t segment, uint16_t offset, uint8_t value) {
  Machine& m = TheMachine();
  uint32_t address = Linear(segment, offset);
  m.SetRawB(address, value);
  if (InVideo(m, address)) ScreenWritten(m);
}

void PokeW(uint16_t segment, uint16_t offset, uint16_t value) {
  Machine& m = TheMachine();
  if (offset == 0xFFFF) {  // the high byte wraps to the start of the segment
    PokeB(segment, offset, value & 0xFF);
    PokeB(segment, 0, value >> 8);
    return;
  }
  uint32_t address = Linear(segment, offset);
  m.SetRawB(address, value & 0xFF);
  m.SetRawB(address + 1, value >> 8);
  if (InVideo(m, address) || InVideo(m, (address + 1) & 0xFFFFF)) ScreenWritten(m);
}

namespace {

// Where count words from segment:offset on may go as one block: the common case (a row of the
// screen within one page), not wrapping the segment; nullptr where they must go byte by byte.
uint8_t* WordsBlock(Machine& m, uint16_t segment, uint16_t offset, uint16_t count) {
  const uint32_t bytes = 2 * uint32_t(count);
  return uint32_t(offset) + bytes <= 0x10000 ? OnePage(m, Linear(segment, offset), bytes) : nullptr;
}

bool BlockOnScreen(const Machine& m, uint16_t segment, uint16_t offset, uint16_t count) {
  const uint32_t start = Linear(segment, offset);
  return start < m.VideoBase() + 4000 && start + 2 * uint32_t(count) > m.VideoBase();
}

// Stores count words, the i-th being word(i), from segment:offset on byte by byte: for words
// that wrap the segment, cross a page or go to one not made yet (out of line: a row's move is
// the case to be quick).
template <typename Word>
[[gnu::noinline]] void StoreWordsByBytes(Machine& m, uint16_t segment, uint16_t offset,
                                         uint16_t count, Word word) {
  bool screen = false;
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t at = uint16_t(offset + 2 * i);
    uint16_t value = word(i);
    for (uint16_t b = 0; b < 2; ++b) {
      uint32_t address = Linear(segment, uint16_t(at + b));
      m.SetRawB(address, uint8_t(b == 0 ? value & 0xFF : value >> 8));
      screen = screen || InVideo(m, address);
    }
  }
  if (screen) ScreenWritten(m);
}

}  // namespace

void FillW(uint16_t segment, uint16_t offset, uint16_t value, uint16_t count) {
  Machine& m = TheMachine();
  uint8_t* block = WordsBlock(m, segment, offset, count);
  if (block == nullptr) {
    StoreWordsByBytes(m, segment, offset, count, [value](uint32_t) { return value; });
    return;
  }
  // The first word, low byte first, then the words stored so far copied on after themselves.
  const size_t bytes = 2 * size_t(count);
  block[0] = uint8_t(value & 0xFF);
  block[1] = uint8_t(value >> 8);
  for (size_t done = 2; done < bytes; done *= 2) {
    std::memcpy(block + done, block, std::min(done, bytes - done));
  }
  if (BlockOnScreen(m, segment, offset, count)) ScreenWritten(m);
}

void MoveW(uint16_t segment, uint16_t offset, const uint16_t* words, uint16_t count) {
  Machine& m = TheMachine();
  uint8_t* block = WordsBlock(m, segment, offset, count);
  if (block == nullptr) {
    StoreWordsByBytes(m, segment, offset, count, [words](uint32_t i) { return words[i]; });
    return;
  }
  // The screen is noted as written first, so that the move is the last thing done: nothing
  // can look between the two.
  if (BlockOnScreen(m, segment, offset, count)) ScreenWritten(m);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(block, words, 2 * size_t(count));
  } else {
    for (uint32_t i = 0; i < count; ++i) {
      block[2 * i] = uint8_t(words[i] & 0xFF);
      block[2 * i + 1] = uint8_t(words[i] >> 8);
    }
  }
}

void CopyW(uint16_t segment, uint16_t fromOffset, uint16_t toOffset, uint16_t count) {
  Machine& m = TheMachine();
  uint8_t* from = WordsBlock(m, segment, fromOffset, count);
  uint8_t* to = WordsBlock(m, segment, toOffset, count);
  // A forward move onto itself from below repeats what it has just stored: word by word.
  const bool repeats = toOffset > fromOffset && toOffset < fromOffset + 2 * uint32_t(count);
  if (from == nullptr || to == nullptr || repeats) {
    for (uint32_t i = 0; i < count; ++i) {
      uint16_t value = m.RawW(Linear(segment, uint16_t(fromOffset + 2 * i)));
      PokeW(segment, uint16_t(toOffset + 2 * i), value);
    }
    return;
  }
  if (BlockOnScreen(m, segment, toOffset, count)) ScreenWritten(m);
  std::memmove(to, from, 2 * size_t(count));
}

// cpu.h

void entry::EnableInterrupts() {
  Machine& m = TheMachine();
  gEntry.interruptsEnabled = true;
  m.SyncRequests();
  m.Enter();
  m.Deliver();
}

bool InterruptsEnabled() {
  (void)TheMachine();
  return gEntry.interruptsEnabled;
}

InterruptHandler GetIntVec(uint8_t vector) {
  return TheMachine().vectors[vector];
}

void SetIntVec(uint8_t vector, InterruptHandler handler) {
  // No handler at all would crash a real PC; here it puts the start-up handler back.
  TheMachine().vectors[vector] = handler != nullptr ? handler : DefaultHandler(vector);
}

void Intr(uint8_t number, Regs& regs) {
  Machine& m = TheMachine();
  m.Enter();
  if (m.callLogging) m.callLog.push_back({number, regs.ax});
  switch (number) {
    case 0x10:
      VideoBiosCall(regs);
      if (m.CursorState() != m.presentedCursor) m.ScreenChangeSeen();
      break;
    case 0x14:
      SerialServicesCall(regs);
      break;
    case 0x15:
      SystemServicesCall(regs);
      break;
    case 0x16:
      KeyboardBiosCall(regs);
      if ((regs.ah() == 0x01 || regs.ah() == 0x11) && (regs.flags & kZeroFlag)) {
        m.NoteNoKeyWaiting();
      }
      break;
    case 0x21: {
      const uint8_t function = regs.ah();
      DosCall(regs);
      // A file service may have taken the host a while: the clock is read next. The date and
      // the time have just read it.
      if (function != 0x2A && function != 0x2C) m.DueNow();
      break;
    }
    case 0x2A:
      CriticalSectionCall(regs);
      break;
    case 0x2F:
      MultiplexCall(regs);
      break;
    default:
      break;  // no such service: the registers stay as they were
  }
  m.Deliver();
}

void HaltWithOs2Signature() {
  Machine& m = TheMachine();
  m.Enter();
  if (m.callLogging) m.callLog.push_back({kHaltOpcode, 0});
  // The OS/2 2.1 DOS box takes the signature as a time-slice release; elsewhere HLT waits for
  // the next interrupt. Both come back on input or at the next timer tick.
  m.ReleaseTimeSlice();
}

}  // namespace pc
