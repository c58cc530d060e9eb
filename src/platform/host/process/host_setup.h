// The production setup of the emulated PC: TOLLBELL_* settings from this process's command line,
// environment and current directory, with the serial lines opened on the host.
#pragma once
#include <string>
#include <vector>

#include "platform/machine/machine_config.h"

namespace pc {

// As SetupFromSettings with the lines opened by OpenHostLine.
SetupResult SetupFromSettings(const std::vector<std::string>& commandLine,
                              const Environment& environment, const std::string& currentDirectory);

// This process's environment, in order.
Environment ProcessEnvironment();

// The setup from argv, the process environment and the current directory.
SetupResult SetupFromEnvironment(int argc, char** argv);

}  // namespace pc
