/*
 * Works out what a start would do with the current settings and describes it in text.
 * PrepareSetupCheck reads the log setting, then the console settings, then the machine's own, and
 * returns at the first one refused, with its reason in check.error. The machine setup is given a
 * line opener that only notes what each port would carry and hands back a wire that does nothing.
 * Those notes go to a list shared between the opener and the result, while the drives, console,
 * log and page command go into the report.
 */
#include "platform/host/setup_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/host/codepage/cp437.h"
#include "platform/host/line/line_factory.h"
#include "platform/host/process/host_setup.h"
#include "platform/host/process/sysop_log.h"
#include "platform/host/real_host.h"

namespace pc {

namespace {

// A port's wire that carries nothing: the check reads files only.
class UnusedLine : public LineBackend {
 public:
  // The sink is not kept, so nothing can reach the port through this line.
  void Attach(LineSink*) override {}
  void Transmit(uint8_t) override {}
  void SetControlLines(bool, bool) override {}
  void SetLineFormat(uint32_t, int, char, int) override {}
  void Pump() override {}
};

// What a line setting would carry, or false and why a start could not have it.
bool DescribeLine(const LineSetting& setting, std::string& what, std::string& why) {
  using Kind = LineSetting::Kind;
  const std::string fd = std::to_string(setting.descriptor);
  const std::string address = setting.host + ":" + std::to_string(setting.port);
  switch (setting.kind) {
    case Kind::None:
      // why is left as it was: the opener then returns null without a reason.
      return false;
    case Kind::Telnet:
      what = "waits for one telnet caller on " + address;
      return true;
    case Kind::TelnetFd:
      what = "a telnet caller on descriptor " + fd;
      // what is filled in before the descriptor is tested; when the test fails the opener drops
      // it, so no entry appears for the port.
      return DescriptorOpenForLine(setting.descriptor, why);
    case Kind::Fd:
      what = "raw bytes on descriptor " + fd;
      return DescriptorOpenForLine(setting.descriptor, why);
    case Kind::Connect:
      what = "raw bytes on a connection to " + address;
      return true;
    case Kind::Stdio:
      what = "raw bytes on standard input and output";
      return true;
    case Kind::Pty:
      what = "a new pseudo-terminal";
      return true;
    case Kind::Device:
      what = "the serial device " + setting.path;
      // access asks about permission without opening the device, since opening a serial device can
      // change its modem lines.
      if (access(setting.path.c_str(), R_OK | W_OK) != 0) {
        why = "cannot open: " + std::string(std::strerror(errno));
        return false;
      }
      return true;
    case Kind::DeviceFd:
      what = "the serial device on descriptor " + fd + " (handed over by the drop file)";
      return DescriptorOpenForLine(setting.descriptor, why);
  }
  // Reached only if kind holds a value outside the enumeration; it then counts as no line.
  return false;
}

std::string ConsoleText(const RealHostOptions& options) {
  using Console = RealHostOptions::Console;
  switch (options.console) {
    case Console::Tty:
      return "tty: this terminal";
    case Console::None:
      return "none: no local screen or keyboard";
    case Console::Socket:
      return "socket " + options.socketPath + ", for tollbell-attach";
    case Console::SocketDir: {
      std::error_code ec;
      // The error_code form does not throw: a path that is missing or cannot be examined counts as
      // not there.
      bool there = std::filesystem::is_directory(options.socketPath, ec);
      return "a socket a caller in " + options.socketPath + (there ? "" : " (made at the start)") +
             ", for tollbell-attach and tollbell-web";
    }
  }
  return "";
}

std::string LogText(const SysopLogSetting& log) {
  using Kind = SysopLogSetting::Kind;
  switch (log.kind) {
    case Kind::Syslog:
      return "syslog" + (log.path.empty() ? std::string(" (journalctl -t tollbell)")
                                          : " on the socket " + log.path);
    case Kind::File:
      return "appended to " + log.path;
    case Kind::Stderr:
      return "standard error";
    case Kind::None:
      return "none";
  }
  return "";
}

}  // namespace

std::string CheckTextUtf8(const std::string& cp437) {
  std::string text;
  // char may be signed, so the cast keeps codes above 127 positive: 0x82 stays 130, which is
  // U+00E9 and becomes the two bytes C3 A9.
  for (char c : cp437) text += EncodeUtf8(Cp437ToUnicode(static_cast<uint8_t>(c)));
  return text;
}

SetupCheck PrepareSetupCheck(const std::vector<std::string>& commandLine) {
  SetupCheck check;
  const char* logValue = std::getenv("TOLLBELL_LOG");
  SysopLogSetting log;
  if (!ParseSysopLogSetting(logValue ? logValue : "", log, check.error)) return check;
  RealHostSettings hostSettings = RealHostSettingsFromEnvironment();
  if (!hostSettings.error.empty()) {
    check.error = hostSettings.error;
    return check;
  }

  // Captured by value in the opener, so a copy of the opener that outlives this function still
  // adds to the list that check.lines shows.
  auto lines = std::make_shared<std::vector<std::string>>();
  LineOpener noteLine = [lines](const LineSetting& setting, const std::string& portName,
                                std::string& why) -> std::unique_ptr<LineBackend> {
    std::string what;
    if (!DescribeLine(setting, what, why)) return nullptr;
    lines->push_back(portName + ": " + what);
    return std::make_unique<UnusedLine>();
  };
  std::error_code ec;
  // If the current directory cannot be read, this is an empty string rather than an exception.
  std::string currentDirectory = std::filesystem::current_path(ec).string();
  SetupResult setup =
      SetupFromSettings(commandLine, ProcessEnvironment(), currentDirectory, noteLine);
  if (!setup.error.empty()) {
    check.error = setup.error;
    return check;
  }
  // Moved only once an error is ruled out, so a refused setting returns no half-built machine.
  check.setup = std::move(setup.setup);
  check.lines = lines;

  for (const DriveMapping& drive : check.setup.drives) {
    check.report.push_back(std::string("drive ") + drive.letter + ": " + drive.hostRoot);
  }
  check.report.push_back("console: " + ConsoleText(hostSettings.options));
  check.keyboard = hostSettings.options.console != RealHostOptions::Console::None;
  check.report.push_back("log: " + LogText(log));
  check.report.push_back("on a page: " + (hostSettings.options.onPage.empty()
                                              ? std::string("no command")
                                              : hostSettings.options.onPage));

  // The check's own host draws nothing and writes no log: a failure's line goes to stderr.
  RealHostOptions quiet;
  // Both must be set, because the defaults are Tty and Bell: a default host would take over the
  // terminal the report is meant for.
  quiet.console = RealHostOptions::Console::None;
  quiet.sound = RealHostOptions::Sound::None;
  check.host = MakeRealHost(quiet, check.error);
  return check;
}

}  // namespace pc
