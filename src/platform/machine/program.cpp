// The machine runs a program: the body, then the exit-handler chain, then the report of an
// uncleared run-time error on DOS standard output.
#include "platform/core/program.h"

#include <cstdio>
#include <string>

#include "platform/machine/machine_internal.h"

namespace pc {

namespace {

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

int Stopped(const MachineStop& stop) {
  StopProgramRun(stop.code);
  return stop.code;
}

}  // namespace

int RunProgram(const std::function<void()>& body) {
  BeginProgramRun();
  try {
    body();
  } catch (const ProgramEnd&) {
    // Halt or RunError has set the exit code and the error address.
  } catch (const MachineStop& stop) {
    return Stopped(stop);
  }
  // Each handler is taken off before it runs; it hands on by putting back the one it replaced.
  while (ExitHandler handler = GetExitProc()) {
    SetExitProc(nullptr);
    try {
      handler();
    } catch (const ProgramEnd&) {
      // A Halt inside a handler changes the exit code; the chain goes on.
    } catch (const MachineStop& stop) {
      return Stopped(stop);
    }
  }
  if (std::optional<ErrorAddress> error = GetErrorAddr()) {
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %d at %04X:%04X.\r\n", ExitCode(),
                  error->segment, error->offset);
    WriteStandardOutput(line);
  }
  return ExitCode();
}

}  // namespace pc
