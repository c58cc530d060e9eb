// The installed machine as its parts reach it (platform-internal): the devices, the BIOS and the
// DOS use these rather than the machine's inner workings; machine/ implements them.
#pragma once
#include <cstdint>
#include <string>

#include "platform/core/cpu.h"
#include "platform/core/host.h"
#include "platform/core/machine_setup.h"

namespace pc {

class DosFileSystem;

Host& MachineHost();
const MachineSetup& MachineSetupInfo();
DosFileSystem& MachineDos();
// One event for the sysop's log, named with the machine's node and its caller.
void MachineSysopLog(const std::string& text, SysopEvent::Kind kind);

// Plain memory access at linear addresses, without the side effects of the program's Peek and
// Poke.
uint8_t RawB(uint32_t address);
uint16_t RawW(uint32_t address);  // little-endian
void SetRawB(uint32_t address, uint8_t value);
void SetRawW(uint32_t address, uint16_t value);

// Text video memory: its linear address, and news that the BIOS wrote to it.
uint32_t VideoBase();
void VideoWritten();

// The clock brought up to date (tick counter, timer interrupt, timed devices); then its time
// and the number of its day (days since 1970-01-01, local time).
void RefreshClock();
int64_t ClockMicros();
int64_t ClockDay();
// News that the program read the clock's seconds: an idle wait then ends when they change.
void NoteSecondsRead();

// Blocking services; interrupts keep arriving while they block.
void MachineDelay(int64_t micros);
void MachineWaitForKey();

// Handlers travel through registers as numbers: int 21h AH=35h hands out a number for a
// handler, and AH=25h takes such a number (false for one never handed out).
uint16_t VectorToken(InterruptHandler handler);
bool VectorOfToken(uint16_t token, InterruptHandler& handler);

}  // namespace pc
