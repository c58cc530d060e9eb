// The setup of the emulated PC from TOLLBELL_* settings given as values.
#include "platform/machine/machine_config.h"

#include <climits>
#include <filesystem>

#include "platform/machine/host_file_names.h"
#include "platform/machine/machine_internal.h"

namespace fs = std::filesystem;

namespace pc {

namespace {

// The first entry with the name wins. An unset name and one set to nothing both give an empty
// string, so callers can't tell the two apart.
std::string Lookup(const Environment& environment, const std::string& name) {
  for (const auto& [key, value] : environment) {
    if (key == name) return value;
  }
  return {};
}

// Accepts only digits, so signs and spaces fail. The limit of ten characters keeps the sum at
// 9999999999 or less, which cannot overflow a long long before it is compared with max. On failure
// number may hold a partial value.
bool ParseNumber(const std::string& text, long long max, long long& number) {
  if (text.empty() || text.size() > 10) return false;
  number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return number <= max;
}

// A string shorter than the prefix compares unequal, so it needs no length check first.
bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// Works on the text alone, without following symbolic links: with /home/bbs as the current
// directory, "../games/" becomes "/home/games/" and then "/home/games". The size test keeps the
// root "/" from being stripped to nothing.
std::string DriveRoot(const std::string& value, const std::string& currentDirectory) {
  fs::path path(value);
  if (path.is_relative()) path = fs::path(currentDirectory) / path;
  std::string root = path.lexically_normal().string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

}  // namespace

// The match is exact and case-sensitive. On failure charset keeps the value it had.
bool ParseCallerCharset(const std::string& value, CallerCharset& charset, std::string& why) {
  static const std::pair<const char*, CallerCharset> kNames[] = {
      {"", CallerCharset::LineDefault},
      {"cp437", CallerCharset::Cp437},
      {"utf8", CallerCharset::Utf8},
      {"auto", CallerCharset::Auto},
  };
  for (const auto& [name, meaning] : kNames) {
    if (value == name) {
      charset = meaning;
      return true;
    }
  }
  why = "unknown character set; expected cp437, utf8 or auto";
  return false;
}

// The setting is reset first and filled only once a value has passed its checks, so a failed parse
// leaves it at the defaults, with Kind::None.
bool ParseLineSetting(const std::string& value, LineSetting& setting, std::string& why) {
  setting = LineSetting{};
  long long number = 0;
  if (value.empty()) return true;
  if (value == "stdio") {
    setting.kind = LineSetting::Kind::Stdio;
    return true;
  }
  if (value == "pty") {
    setting.kind = LineSetting::Kind::Pty;
    return true;
  }
  if (StartsWith(value, "telnet-fd:") || StartsWith(value, "fd:")) {
    bool telnet = StartsWith(value, "telnet-fd:");
    std::string digits = value.substr(value.find(':') + 1);
    // The bound of INT_MAX makes the cast to int below lossless.
    if (!ParseNumber(digits, INT_MAX, number)) {
      why = std::string("expected ") + (telnet ? "telnet-fd:N" : "fd:N") +
            " with N a descriptor number";
      return false;
    }
    setting.kind = telnet ? LineSetting::Kind::TelnetFd : LineSetting::Kind::Fd;
    setting.descriptor = int(number);
    return true;
  }
  // Kinds with an address: a telnet listener, or a connection the door makes.
  for (auto [prefix, kind] : {std::pair{"telnet:", LineSetting::Kind::Telnet},
                              std::pair{"connect:", LineSetting::Kind::Connect}}) {
    std::string start = prefix;
    if (!StartsWith(value, start)) continue;
    std::string rest = value.substr(start.size());
    // The last colon separates the port, so the host may contain colons itself: "telnet:::1:2323"
    // gives host "::1" and port 2323. A colon at position 0 means an empty host and is refused.
    size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0) {
      why = "expected " + start + "HOST:PORT";
      return false;
    }
    if (!ParseNumber(rest.substr(colon + 1), 65535, number) || number == 0) {
      why = "the port must be a number from 1 to 65535";
      return false;
    }
    setting.kind = kind;
    setting.host = rest.substr(0, colon);
    setting.port = int(number);
    return true;
  }
  if (StartsWith(value, "device:")) {
    if (value.size() == 7) {
      why = "expected device:PATH";
      return false;
    }
    setting.kind = LineSetting::Kind::Device;
    setting.path = value.substr(7);
    return true;
  }
  why =
      "unknown line kind; expected telnet:HOST:PORT, telnet-fd:N, fd:N, connect:HOST:PORT, stdio, "
      "pty or device:PATH";
  return false;
}

std::string NodeNameFromSettings(const Environment& environment) {
  // The console socket, else the caller's line.
  std::string console = Lookup(environment, "TOLLBELL_CONSOLE");
  // The size test demands a name after "socket:"; the bare prefix falls through to the lines.
  if (console.size() > 7 && console.compare(0, 7, "socket:") == 0) return console.substr(7);
  for (int n = 1; n <= 4; ++n) {
    std::string value = Lookup(environment, "TOLLBELL_COM" + std::to_string(n));
    if (!value.empty()) return "COM" + std::to_string(n) + " " + value;
  }
  return kLocalNodeName;
}

// TOLLBELL_STATE_DIR, else the user's state folder as the XDG rules place it.
static std::string PrivateFolderSetting(const Environment& environment) {
  // This folder is taken as given, even when relative. The two fallbacks count only as absolute
  // paths, and without any of the three the result is empty.
  std::string folder = Lookup(environment, "TOLLBELL_STATE_DIR");
  if (!folder.empty()) return folder;
  std::string state = Lookup(environment, "XDG_STATE_HOME");
  if (!state.empty() && state.front() == '/') return state + "/tollbell";
  std::string home = Lookup(environment, "HOME");
  if (!home.empty() && home.front() == '/') return home + "/.local/state/tollbell";
  return "";
}

// Stops at the first bad setting and returns with the setup partly filled, so the caller must look
// at error before using it; an empty error means success. The order matters: drives come before
// the file name that is translated through them, and all parsing before the first openLine.
SetupResult SetupFromSettings(const std::vector<std::string>& commandLine,
                              const Environment& environment, const std::string& currentDirectory,
                              const LineOpener& openLine) {
  SetupResult result;
  MachineSetup& setup = result.setup;
  setup.commandLine = commandLine;
  for (const auto& entry : environment) {
    if (entry.first == "COMSPEC" && entry.second.empty()) continue;  // set but empty: as unset
    setup.environment.push_back(entry);
  }
  // The program thus finds a command interpreter even when the host names none: SHELL=/bin/bash
  // gives COMSPEC=/bin/bash, and no SHELL gives /bin/sh.
  if (Lookup(environment, "COMSPEC").empty()) {
    std::string shell = Lookup(environment, "SHELL");
    setup.environment.emplace_back("COMSPEC", shell.empty() ? "/bin/sh" : shell);
  }

  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string name = std::string("TOLLBELL_DRIVE_") + letter;
    std::string value = Lookup(environment, name);
    std::string root;
    if (!value.empty()) {
      root = DriveRoot(value, currentDirectory);
    } else if (letter == 'C') {
      // Drive C is always present, on the current directory unless set otherwise; other letters
      // exist only when set. This is why currentDrive can be C without a check.
      root = DriveRoot(currentDirectory, currentDirectory);
    } else {
      continue;
    }
    std::error_code ec;
    // With the error code overload a path that cannot be examined counts as missing instead of
    // throwing.
    if (!fs::is_directory(root, ec)) {
      result.error =
          (value.empty() ? std::string("the current directory ") + root : name + "=" + value) +
          ": no such directory";
      return result;
    }
    setup.drives.push_back(DriveMapping{letter, root});
  }
  setup.currentDrive = 'C';
  // The configuration file may be named by its host path.
  if (setup.commandLine.size() >= 2) {
    // This needs the finished drive list. An argument for which no DOS name comes back stays as
    // the user typed it.
    std::string dosName = DosNameForHostFile(setup.commandLine[1], setup.drives);
    if (!dosName.empty()) setup.commandLine[1] = dosName;
  }
  setup.privateFolder = PrivateFolderSetting(environment);

  std::string multitasker = Lookup(environment, "TOLLBELL_MULTITASKER");
  if (multitasker.empty()) multitasker = "windows";
  std::optional<MultitaskerHost> preset = FindMultitaskerPreset(multitasker);
  if (!preset) {
    result.error = "TOLLBELL_MULTITASKER=" + multitasker +
                   ": unknown multitasker; expected none, desqview, windows, os2-2.0 or os2-2.1";
    return result;
  }
  setup.multitasker = *preset;

  std::string charsetValue = Lookup(environment, "TOLLBELL_CALLER_CHARSET");
  CallerCharset charset = CallerCharset::LineDefault;
  std::string charsetWhy;
  if (!ParseCallerCharset(charsetValue, charset, charsetWhy)) {
    result.error = "TOLLBELL_CALLER_CHARSET=" + charsetValue + ": " + charsetWhy;
    return result;
  }

  // All four are checked first: opening a line may wait for a caller.
  LineSetting lines[4];
  for (int n = 1; n <= 4; ++n) {
    std::string name = LineSettingName(n);
    std::string value = Lookup(environment, name);
    std::string why;
    if (!ParseLineSetting(value, lines[n - 1], why)) {
      result.error = name + "=" + value + ": " + why;
      return result;
    }
    // Set after the parse, because ParseLineSetting resets the whole setting, the character set
    // included.
    lines[n - 1].charset = charset;
  }
  setup.nodeName = NodeNameFromSettings(environment);
  for (int n = 1; n <= 4; ++n) {
    if (lines[n - 1].kind == LineSetting::Kind::None) continue;
    std::string why;
    setup.lines[n - 1] = openLine(lines[n - 1], "COM" + std::to_string(n), why);
    // The name is the setting's raw text, such as "telnet-fd:0", not the "COM1" passed to openLine
    // as the port name.
    setup.lineNames[n - 1] = Lookup(environment, LineSettingName(n));
    if (!setup.lines[n - 1]) {
      std::string name = LineSettingName(n);
      result.error = name + "=" + Lookup(environment, name) + ": " +
                     (why.empty() ? std::string("cannot be attached") : why);
      for (auto& line : setup.lines) line.reset();  // a caller already taken is let go
      return result;
    }
  }
  // The opener and the character set are captured by value, since this function is kept in the
  // setup and called after the locals here and the caller's reference may be gone.
  setup.openHandleLine = [openLine, charset](HandleLineKind kind, int handle,
                                              const std::string& portName, std::string& why) {
    LineSetting setting;
    setting.charset = charset;
    setting.kind = kind == HandleLineKind::TelnetSocket ? LineSetting::Kind::TelnetFd
                                                         : LineSetting::Kind::DeviceFd;
    setting.descriptor = handle;
    return openLine(setting, portName, why);
  };
  return result;
}

}  // namespace pc
