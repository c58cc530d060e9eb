// Program termination as the language run-time keeps it: the exit code, the error address and
// the exit-handler chain; Halt and run-time errors unwind to RunProgram (the machine's).
#include "platform/core/program.h"

#include "platform/core/program_state.h"

namespace pc {

namespace {

struct ProgramState {
  ExitHandler exitProc = nullptr;
  int exitCode = 0;
  std::optional<ErrorAddress> errorAddr;
};
ProgramState gProgram;

// A stable address for a place in the source: the file gives the segment, the line the offset.
ErrorAddress AddressOf(const std::source_location& where) {
  uint32_t hash = 2166136261u;
  for (const char* p = where.file_name(); *p != '\0'; ++p) {
    hash = (hash ^ uint8_t(*p)) * 16777619u;
  }
  return {uint16_t((hash ^ (hash >> 16)) & 0xFFFF), uint16_t(where.line() & 0xFFFF)};
}

}  // namespace

void ResetProgramState() {
  gProgram = ProgramState{};
}

void Halt(int exitCode) {
  gProgram.exitCode = exitCode;
  gProgram.errorAddr.reset();
  throw ProgramEnd{exitCode};
}

void RunError(int errorNumber, std::source_location where) {
  gProgram.exitCode = errorNumber;
  gProgram.errorAddr = AddressOf(where);
  throw ProgramEnd{errorNumber};
}

ExitHandler GetExitProc() {
  return gProgram.exitProc;
}
void SetExitProc(ExitHandler handler) {
  gProgram.exitProc = handler;
}
int ExitCode() {
  return gProgram.exitCode;
}
std::optional<ErrorAddress> GetErrorAddr() {
  return gProgram.errorAddr;
}
void ClearErrorAddr() {
  gProgram.errorAddr.reset();
}

void BeginProgramRun() {
  gProgram.exitCode = 0;
  gProgram.errorAddr.reset();
}

void StopProgramRun(int code) {
  gProgram.exitProc = nullptr;
  gProgram.errorAddr.reset();
  gProgram.exitCode = code;
}

}  // namespace pc
