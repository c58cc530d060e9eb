// Program termination as DOS and the language run-time provide it: Halt with an exit code,
// run-time errors with an error address, and the chain of exit handlers.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <source_location>

namespace pc {

// Segment and offset of the place where a run-time error happened.
struct ErrorAddress {
  uint16_t segment = 0;
  uint16_t offset = 0;
};

// Thrown by Halt and RunError to unwind to the process entry. Door code never catches it.
struct ProgramEnd {
  int code;
};

[[noreturn]] void Halt(int exitCode);
// Ends the program with a run-time error: the exit code is the error number, and the error
// address is taken from the place of the call.
[[noreturn]] void RunError(int errorNumber,
                           std::source_location where = std::source_location::current());

using ExitHandler = void (*)();
ExitHandler GetExitProc();
void SetExitProc(ExitHandler handler);
int ExitCode();
std::optional<ErrorAddress> GetErrorAddr();
void ClearErrorAddr();

// Runs body as the program, then the exit-handler chain (last installed first; a handler hands
// on by putting back the one it replaced), then the run-time error line unless a handler
// cleared the error address. Returns the exit code. When the machine stops the program (its
// wiring cannot serve it, e.g. a serial port with nothing attached), no handler runs. The
// machine runs it (platform/machine/program.cpp); the rest is the run-time's own state.
int RunProgram(const std::function<void()>& body);

}  // namespace pc
