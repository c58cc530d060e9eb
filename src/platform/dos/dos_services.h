// The DOS service routine behind int 21h for the register-only functions (platform-internal);
// the functions of dos.h are the program's way in to the rest.
#pragma once
#include "platform/core/cpu.h"

namespace pc {

void DosCall(Regs& regs);

}  // namespace pc
