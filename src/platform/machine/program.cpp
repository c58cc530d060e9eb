// Program termination as the language run-time does it: Halt and run-time errors unwind to
// RunProgram, which runs the exit-handler chain and reports an uncleared run-time error.
#include "platform/core/program.h"

#include <cstdio>
#include <string>

#include "platform/dos/dos_file_system_impl.h"
#include "platform/machine/machine_internal.h"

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

// DOS standard output: the local screen by teletype, or the host's standard error.
void WriteStandardOutput(const std::string& text) {
  if (!MachineInstalled()) return;
  Machine& m = TheMachine();
  if (m.host.HasLocalScreen()) {
    for (char c : text) VideoTeletype(uint8_t(c));
    m.PresentNow(true);
  } else {
    std::string line = text;
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
      line.replace(line.size() - 2, 2, "\n");
    }
    m.host.StandardError(line.data(), int(line.size()));
  }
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

namespace {

int Stopped(const MachineStop& stop) {
  gProgram.exitProc = nullptr;
  gProgram.errorAddr.reset();
  gProgram.exitCode = stop.code;
  return stop.code;
}

// A run-time error for the sysop's log; a file error's number is the run-time error's, so the
// file call that failed last with that error is named with it.
void LogRunError() {
  if (!gProgram.errorAddr || !MachineInstalled()) return;
  char text[64];
  std::snprintf(text, sizeof text, "run-time error %d at %04X:%04X", gProgram.exitCode,
                gProgram.errorAddr->segment, gProgram.errorAddr->offset);
  std::string event = text;
  const DosFileSystem::Impl& dos = TheMachine().dos.impl();
  if (!dos.lastFailure.empty() && dos.lastFailureError == gProgram.exitCode) {
    event += "; the last failed file call: " + dos.lastFailure;
  }
  MachineSysopLog(event, SysopEvent::Kind::Problem);
}

}  // namespace

int RunProgram(const std::function<void()>& body) {
  gProgram.exitCode = 0;
  gProgram.errorAddr.reset();
  try {
    body();
  } catch (const ProgramEnd&) {
    // Halt or RunError has set the exit code and the error address.
    LogRunError();
  } catch (const MachineStop& stop) {
    return Stopped(stop);
  }
  // Each handler is taken off before it runs; it hands on by putting back the one it replaced.
  while (ExitHandler handler = gProgram.exitProc) {
    gProgram.exitProc = nullptr;
    try {
      handler();
    } catch (const ProgramEnd&) {
      // A Halt inside a handler changes the exit code; the chain goes on.
    } catch (const MachineStop& stop) {
      return Stopped(stop);
    }
  }
  if (gProgram.errorAddr) {
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %d at %04X:%04X.\r\n", gProgram.exitCode,
                  gProgram.errorAddr->segment, gProgram.errorAddr->offset);
    WriteStandardOutput(line);
  }
  return gProgram.exitCode;
}

}  // namespace pc
