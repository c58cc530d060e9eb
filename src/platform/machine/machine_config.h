// How the emulated PC is wired to the host, from TOLLBELL_* settings: the parsing that
// SetupFromEnvironment does, in a form that takes the settings as values.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine/machine.h"

namespace pc {

// What the caller's terminal shows (TOLLBELL_CALLER_CHARSET): code page 437, UTF-8, found out
// at connection, or unset (each kind of line has its own default).
enum class CallerCharset { LineDefault, Cp437, Utf8, Auto };

// One TOLLBELL_COMn value, with the caller's character set for its line.
struct LineSetting {
  // DeviceFd, an open serial device on a descriptor, comes from a drop file, never a setting.
  enum class Kind {
    None,
    Telnet,
    TelnetFd,
    Fd,
    Connect,  // raw bytes on a connection the door makes to host:port
    Stdio,
    Pty,
    Device,
    DeviceFd
  } kind = Kind::None;
  std::string host;     // Telnet, Connect
  int port = 0;         // Telnet, Connect: 1-65535
  int descriptor = -1;  // TelnetFd, Fd, DeviceFd
  std::string path;     // Device
  CallerCharset charset = CallerCharset::LineDefault;
};
// Parses a TOLLBELL_CALLER_CHARSET value ("" is unset); on an unknown one gives false and why.
bool ParseCallerCharset(const std::string& value, CallerCharset& charset, std::string& why);
// Parses a value ("" is nothing attached); on a malformed one gives false and says why.
bool ParseLineSetting(const std::string& value, LineSetting& setting, std::string& why);

using Environment = std::vector<std::pair<std::string, std::string>>;

// What a page announcement and the sysop's log name the node by: the console socket's name,
// else the first caller's line set ("COM1 telnet-fd:0"), else "local".
std::string NodeNameFromSettings(const Environment& environment);

// Builds the backend of one attached line; portName is "COM1".."COM4". Null with the reason
// when the line cannot be had.
using LineOpener = std::function<std::unique_ptr<LineBackend>(
    const LineSetting& setting, const std::string& portName, std::string& why)>;

// The setup from a command line, an environment and the process's current directory. Every
// setting is checked before the first line is opened; the lines are opened with openLine
// (host/process/host_setup.h opens them on the host), and so are the handles the program
// attaches later.
SetupResult SetupFromSettings(const std::vector<std::string>& commandLine,
                              const Environment& environment, const std::string& currentDirectory,
                              const LineOpener& openLine);

}  // namespace pc
