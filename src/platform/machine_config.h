// How the emulated PC is wired to the host, from TOLLBELL_* settings: the parsing that
// SetupFromEnvironment does, in a form that takes the settings as values.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/machine.h"

namespace pc {

// One TOLLBELL_COMn value.
struct LineSetting {
  enum class Kind { None, Telnet, TelnetFd, Fd, Stdio, Pty, Device } kind = Kind::None;
  std::string host;     // Telnet
  int port = 0;         // Telnet: 1-65535
  int descriptor = -1;  // TelnetFd, Fd
  std::string path;     // Device
};
// Parses a value ("" is nothing attached); on a malformed one gives false and says why.
bool ParseLineSetting(const std::string& value, LineSetting& setting, std::string& why);

using Environment = std::vector<std::pair<std::string, std::string>>;

// The setup from a command line, an environment and the process's current directory.
SetupResult SetupFromSettings(const std::vector<std::string>& commandLine,
                              const Environment& environment, const std::string& currentDirectory);

}  // namespace pc
