// tollbell --check on the host's side: the emulated PC a start would build from the command
// line and the TOLLBELL_* settings, with nothing opened for it: no caller's line is listened
// on, connected or read, no console socket is made, no log is written.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/core/host.h"
#include "platform/machine/machine_config.h"

namespace pc {

struct SetupCheck {
  std::string error;  // a setting a start would refuse; then nothing else is set
  MachineSetup setup;  // the machine, its ports wired to lines that carry nothing
  std::unique_ptr<Host> host;  // a host without a console, whose failure lines go to stderr
  bool keyboard = false;  // the start's console takes keys (a tty or a socket)
  // What the settings name: the drives and their host folders, the console, the log, the page
  // command.
  std::vector<std::string> report;
  // What each port would carry, as the settings and, once the program has run, the drop file
  // name it ("COM1: a telnet caller on descriptor 0").
  std::shared_ptr<std::vector<std::string>> lines;
};

// A line of the door's text (code page 437) in UTF-8.
std::string CheckTextUtf8(const std::string& cp437);

// commandLine as the program's own (the program's name, then its arguments).
SetupCheck PrepareSetupCheck(const std::vector<std::string>& commandLine);

}  // namespace pc
