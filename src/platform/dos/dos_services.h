// The DOS service routine behind int 21h for the register-only functions (platform-internal);
// the functions of dos.h are the program's way in to the rest.
#pragma once
#include "platform/core/cpu.h"

namespace pc {

void DosCall(Regs& regs);
// int 2Ah: AH=80h begins a critical section, AH=81h ends one; the host holds the end signals
// while any is open.
void CriticalSectionCall(Regs& regs);

}  // namespace pc
