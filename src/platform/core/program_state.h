// The program's termination state as the machine reaches it (platform-internal): its start
// value for a fresh machine, and what RunProgram sets around the program.
#pragma once

namespace pc {

// Start values: no exit handler, exit code 0, no run-time error.
void ResetProgramState();
// A program begins: exit code 0 and no run-time error; the exit handlers stay.
void BeginProgramRun();
// The machine stopped the program with this code: no handler runs and no error is reported.
void StopProgramRun(int code);

}  // namespace pc
